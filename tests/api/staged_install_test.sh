#!/usr/bin/env bash
# staged_install_test.sh SOURCE_DIR BUILD_DIR PYTHON [EVERY]: `make install`
# into a scratch DESTDIR, then only from there: the C example built with
# pkg-config and the C++ example built with find_package write, for every
# reference job (with EVERY above 1: every failing one and every EVERY-th of
# the others), the plot zub3totd writes (and fail where it fails); libzub3 exports only
# zub3 names under its SONAME; the Python module imports from the staged
# package directory; a caller that drops a Status does not compile.
set -euo pipefail
src=${1:?usage: staged_install_test.sh SOURCE_DIR BUILD_DIR PYTHON}
build=${2:?}
python=${3:?}
every=${4:-1}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zub-staged.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "staged_install_test: $*" >&2; exit 1; }

prefix=/usr/local
stage=$scratch/stage
make -C "$src" install INSTALL_DEPS=true INSTALL_BUILD="$build" PREFIX=$prefix DESTDIR="$stage" \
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

zub3totd=$build/app/zub3totd
golden=$src/tests/data/golden/batch
# Failing jobs are few and each fails its own way: all of them always.
awk -F'\t' -v every="$every" '!/^#/ && NF { if ($2 == 0 || n % every == 0) print; n++ }' \
    "$golden/manifest.tsv" >"$scratch/jobs.tsv"
# run_example NAME PROGRAM: every reference job through PROGRAM into
# $scratch/NAME/, its status as the manifest's and its words on a damaged job
# as zubview's. One process a job, and the two examples at once: the plots
# are compared all together afterwards.
run_example() {
    local name=$1 program=$2 job status _kind got words
    mkdir "$scratch/$name"
    while IFS=$'\t' read -r job status _kind; do
        [ -n "$job" ] && [ "${job:0:1}" != "#" ] || continue
        got=1
        LD_LIBRARY_PATH=$libdir "$program" "$golden/$job" "$scratch/$name/${job%.job}.plt" \
            2>"$scratch/$name.err" || got=0
        [ "$got" = "$status" ] || fail "$name example $job: status $got, not $status: $(<"$scratch/$name.err")"
        if [ "$status" = 0 ]; then
            words=$("$build/tools/zubview/zubview" --dump "$golden/$job" 2>&1 >/dev/null || true)
            [ "$(<"$scratch/$name.err")" = "${program##*/}: ${words#zubview: }" ] ||
                fail "$name example $job said '$(<"$scratch/$name.err")', zubview '$words'"
        fi
        echo "$job" >>"$scratch/$name.checked"
    done <"$scratch/jobs.tsv"
}
run_example c "$scratch/zub3_convert" &
c_run=$!
run_example cpp "$scratch/cxx/zub3_convert_cpp" &
cpp_run=$!
wait "$c_run" || fail "the C example failed"
wait "$cpp_run" || fail "the C++ example failed"
# The reference plots are what zub3totd writes (the golden tests hold it to
# them); a damaged job has none, and the examples must write none either.
awk -F'\t' '$2 == 1 { sub(/\.job$/, ".plt", $1); print $1 }' "$scratch/jobs.tsv" |
    (cd "$golden" && xargs sha256sum --) | LC_ALL=C sort -k2 >"$scratch/want"
for name in c cpp; do
    (cd "$scratch/$name" && sha256sum -- *.plt) | LC_ALL=C sort -k2 >"$scratch/$name.got"
    diff "$scratch/want" "$scratch/$name.got" >"$scratch/$name.diff" ||
        { head -n 20 "$scratch/$name.diff"; fail "the $name example's plots are not zub3totd's"; }
done
checked=$(wc -l <"$scratch/c.checked")
jobs=$(wc -l <"$scratch/jobs.tsv")
[ "$every" != 1 ] || [ "$jobs" = 1184 ] || fail "the manifest lists $jobs jobs, not 1184"
[ "$checked" = "$jobs" ] && [ "$(wc -l <"$scratch/cpp.checked")" = "$jobs" ] ||
    fail "checked $checked jobs of $jobs"

# The module from the staged package directory alone, finding the staged library.
package_dir=$(dirname "$(find "$root" -name 'zub3.cpython-*.so' -print -quit)")
[ -f "$package_dir/zub3.pyi" ] || fail "no zub3.pyi beside the module in $package_dir"
# A build without the module's run path (the Debian package's) finds the
# library as the system's path would.
library_path=
if grep -q '^ZUB_PYTHON_RPATH:BOOL=OFF$' "$build/CMakeCache.txt"; then
    library_path=$libdir
fi
version=$(env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$library_path" PYTHONPATH="$package_dir" "$python" -c \
    'import zub3, sys; assert zub3.__file__.startswith(sys.argv[1]); print(zub3.__version__)' \
    "$package_dir") || fail "import zub3 from $package_dir failed"
[ "$version" = "$("$zub3totd" --version | sed -n '1s/.* //p')" ] || fail "zub3.__version__ is $version"

# The one convention cannot be ignored: a dropped Status or Result is an
# error under -Werror. One compile: each call kept, then each dropped on a
# line of its own, and the warnings must name just the dropped lines.
calls=('zub3::write_file("x", {})' 'zub3::read_job("x")' 'zub3::Converter().convert(zub3::Job{})')
{
    echo '#include <zub3/zub3.hpp>'
    for i in "${!calls[@]}"; do echo "bool kept_$i() { return ${calls[$i]}.ok(); }"; done
    for i in "${!calls[@]}"; do echo "void dropped_$i() { ${calls[$i]}; }"; done
} >"$scratch/results.cpp"
c++ -std=c++20 -fsyntax-only -I"$root/include" "$scratch/results.cpp" 2>"$scratch/results.err" ||
    { cat "$scratch/results.err"; fail "the calls do not compile"; }
warned=$(sed -n 's/^.*results\.cpp:\([0-9]*\):[0-9]*: warning: .*nodiscard.*/\1/p' "$scratch/results.err" | sort -nu)
[ "$warned" = "$(seq $((2 + ${#calls[@]})) $((1 + 2 * ${#calls[@]})))" ] ||
    { cat "$scratch/results.err"; fail "not exactly the dropped results are warned of: lines $warned"; }
[ "$(grep -c ': warning: ' "$scratch/results.err")" = "${#calls[@]}" ] ||
    { cat "$scratch/results.err"; fail "other warnings than the dropped results"; }
echo "staged_install_test: $checked jobs through both examples, the exports, import zub3: all as expected"
