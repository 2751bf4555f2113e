#!/usr/bin/env bash
# staged_install_test.sh SOURCE_DIR BUILD_DIR PYTHON: `make install` into a
# scratch DESTDIR, then only from there: the C example built with pkg-config
# and the C++ example built with find_package write, for every reference job,
# the plot zub3totd writes (and fail where it fails); libzub3 exports only
# zub3 names under its SONAME; the Python module imports from the staged
# package directory; a caller that drops a Status does not compile.
set -euo pipefail
src=${1:?usage: staged_install_test.sh SOURCE_DIR BUILD_DIR PYTHON}
build=${2:?}
python=${3:?}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zub-staged.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "staged_install_test: $*" >&2; exit 1; }

prefix=/usr/local
stage=$scratch/stage
make -C "$src" install INSTALL_DEPS=true BUILD="$build" PREFIX=$prefix DESTDIR="$stage" \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "make install failed"; }
root=$stage$prefix
lib=$(find "$root" -name 'libzub3.so.1' -print -quit)
[ -n "$lib" ] || fail "no libzub3.so.1 under $root"
libdir=$(dirname "$lib")

# Only zub3 names, and both APIs among them.
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libzub3.so.1 ] || fail "SONAME is '$soname'"
nm -D --defined-only -C "$lib" | cut -c20- >"$scratch/symbols"
others=$(grep -v -e '^zub3::' -e '^zub3_' "$scratch/symbols" || true)
[ -z "$others" ] || fail "libzub3 exports other names:"$'\n'"$others"
grep -q '^zub3_convert$' "$scratch/symbols" || fail "zub3_convert is not exported"
grep -q '^zub3::Converter::convert(' "$scratch/symbols" || fail "zub3::Converter is not exported"
grep -q 'detail' "$scratch/symbols" && fail "the engine's own names are exported"

# The examples, each from a copy of its directory, against the staged tree.
cp -r "$src/examples/api" "$scratch/examples"
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=$libdir/pkgconfig
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$scratch/zub3_convert" \
    "$scratch/examples/zub3_convert.c" $(pkg-config --cflags --libs zub3) ||
    fail "the C example does not build with pkg-config"
cmake -S "$scratch/examples" -B "$scratch/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$scratch/cmake.log" 2>&1 &&
    cmake --build "$scratch/cxx" >>"$scratch/cmake.log" 2>&1 ||
    { cat "$scratch/cmake.log"; fail "the C++ example does not build with find_package"; }
cxx_example=$scratch/cxx/zub3_convert_cpp

zub3totd=$build/app/zub3totd
checked=0
mkdir "$scratch/out"
while IFS=$'\t' read -r job status _kind; do
    [ -n "$job" ] && [ "${job:0:1}" != "#" ] || continue
    file=$src/tests/data/golden/batch/$job
    "$zub3totd" "$file" "$scratch/out/want.plt" && got=0 || got=$?
    [ "$got" = "$status" ] || fail "zub3totd $job: status $got, not $status"
    for example in "$scratch/zub3_convert" "$cxx_example"; do
        rm -f "$scratch/out/got.plt"
        if LD_LIBRARY_PATH=$libdir "$example" "$file" "$scratch/out/got.plt" 2>"$scratch/err"; then
            [ "$status" = 1 ] || fail "$(basename "$example") converted the damaged $job"
            cmp -s "$scratch/out/want.plt" "$scratch/out/got.plt" ||
                fail "$(basename "$example") $job: not the plot zub3totd writes"
        else
            [ "$status" = 0 ] || fail "$(basename "$example") $job: $(cat "$scratch/err")"
            [ ! -e "$scratch/out/got.plt" ] || fail "$(basename "$example") $job: wrote a plot"
            words=$("$build/tools/zubview/zubview" --dump "$file" 2>&1 >/dev/null | sed 's/^zubview: //' || true)
            [ "$(cat "$scratch/err")" = "$(basename "$example"): $words" ] ||
                fail "$(basename "$example") $job said '$(cat "$scratch/err")', zubview '$words'"
        fi
    done
    checked=$((checked + 1))
    rm -f "$scratch/out/want.plt"
done <"$src/tests/data/golden/batch/manifest.tsv"
[ "$checked" = 1184 ] || fail "checked $checked jobs"

# The module from the staged package directory alone, finding the staged library.
package_dir=$(dirname "$(find "$root" -name 'zub3.cpython-*.so' -print -quit)")
[ -f "$package_dir/zub3.pyi" ] || fail "no zub3.pyi beside the module in $package_dir"
version=$(env -i PATH=/usr/bin:/bin PYTHONPATH="$package_dir" "$python" -c \
    'import zub3, sys; assert zub3.__file__.startswith(sys.argv[1]); print(zub3.__version__)' \
    "$package_dir") || fail "import zub3 from $package_dir failed"
[ "$version" = "$("$zub3totd" --version | cut -d' ' -f2)" ] || fail "zub3.__version__ is $version"

# The one convention cannot be ignored: a dropped Status or Result is an error.
for call in 'zub3::write_file("x", {})' 'zub3::read_job("x")' 'zub3::Converter().convert(zub3::Job{})'; do
    printf '#include <zub3/zub3.hpp>\nvoid f() { %s; }\n' "$call" >"$scratch/dropped.cpp"
    if c++ -std=c++20 -Werror -fsyntax-only -I"$root/include" "$scratch/dropped.cpp" 2>/dev/null; then
        fail "dropping the result of $call compiles"
    fi
    printf '#include <zub3/zub3.hpp>\nbool f() { return %s.ok(); }\n' "$call" >"$scratch/kept.cpp"
    c++ -std=c++20 -Werror -fsyntax-only -I"$root/include" "$scratch/kept.cpp" ||
        fail "$call does not compile"
done
echo "staged_install_test: $checked jobs through both examples, the exports, import zub3: all as expected"
