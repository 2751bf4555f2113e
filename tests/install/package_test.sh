#!/usr/bin/env bash
# package_test.sh SOURCE_DIR: `make package` in a scratch directory (the
# package's own tests run in its build, as dh_auto_test runs them), then the
# four packages' names, dependencies, shlibs, contents and hardening,
# lintian, and an install of all four into a scratch root, from which each
# program answers --version, Python imports zub3, and the API examples are
# built against the installed headers and library and write the plots the
# installed zub3totd writes.
set -euo pipefail
src=${1:?usage: package_test.sh SOURCE_DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zub-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The build's tests run programs as nobody, who must reach them.
chmod 755 "$scratch"
fail() {
    echo "package_test: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(zub3totd VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
pkg=$scratch/build
start=$SECONDS
make -C "$src" package INSTALL_DEPS=true PKG_BUILD="$pkg" >"$scratch/make.log" 2>&1 ||
    { tail -n 200 "$scratch/make.log"; fail "make package failed"; }
echo "package_test: make package took $((SECONDS - start)) s"
grep -q '^100% tests passed' "$scratch/make.log" ||
    [[ ${DEB_BUILD_OPTIONS:-} == *nocheck* ]] || fail "the package build ran no tests"
[ ! -e "$src/debian/.debhelper" ] && [ ! -e "$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" ] ||
    fail "make package wrote into the source tree"

deb() { echo "$pkg/${1}_${version}_${arch}.deb"; }
for name in zub3totd libzub3-1 libzub3-dev python3-zub3; do
    [ -f "$(deb "$name")" ] || fail "no $(basename "$(deb "$name")"); made: $(cd "$pkg" && ls ./*.deb)"
done

# Dependencies: shlibdeps for the programs and the module, the library's own
# shlibs for whatever links it.
depends_of() { dpkg-deb -f "$(deb "$1")" Depends; }
expect_depends() {
    local name=$1
    shift
    local depends
    depends=$(depends_of "$name")
    for want in "$@"; do
        [[ ", $depends," == *", $want"[\ ,]* ]] || fail "$name: Depends lacks '$want': $depends"
    done
}
expect_depends zub3totd libc6 libncursesw6 libstdc++6
expect_depends libzub3-1 libc6 libstdc++6
expect_depends libzub3-dev "libzub3-1 (= $version)"
expect_depends python3-zub3 "libzub3-1 (>= $version)" "python3 (>= 3.11~)"
[[ $(depends_of zub3totd) != *libzub3* ]] || fail "the programs link libzub3: $(depends_of zub3totd)"
dpkg-deb --ctrl-tarfile "$(deb libzub3-1)" | tar -xOf - ./shlibs >"$scratch/shlibs"
[ "$(cat "$scratch/shlibs")" = "libzub3 1 libzub3-1 (>= $version)" ] ||
    fail "libzub3-1's shlibs: $(cat "$scratch/shlibs")"

# Contents: each file in the one package it belongs to.
contents() { dpkg-deb --contents "$(deb "$1")" | awk '{ print substr($6, 2) }'; }
expect_files() {
    local name=$1
    shift
    contents "$name" >"$scratch/$name.files"
    for file in "$@"; do
        grep -qx -- "$file" "$scratch/$name.files" || fail "$name lacks $file"
    done
}
lib=/usr/lib/$multiarch
expect_files zub3totd /usr/bin/zub3totd /usr/bin/zubmigrate /usr/bin/zubview /usr/bin/mkjob \
    /usr/share/man/man1/zub3totd.1.gz /usr/share/man/man1/zubmigrate.1.gz \
    /usr/share/man/man1/zubview.1.gz /usr/share/man/man1/mkjob.1.gz \
    /usr/share/man/man5/zub3totd.5.gz \
    /usr/share/bash-completion/completions/zub3totd /usr/share/bash-completion/completions/zubmigrate \
    /usr/share/bash-completion/completions/zubview /usr/share/bash-completion/completions/mkjob \
    /usr/share/zub3totd/lang/language.txt /usr/share/zub3totd/lang/jtxtextB.lng \
    /usr/share/doc/zub3totd/copyright /usr/share/doc/zub3totd/changelog.gz \
    /usr/share/doc/zub3totd/README.md.gz /usr/share/doc/zub3totd/examples/jobs/0001.job \
    /lib/systemd/system/zubmigrate-watch@.service /usr/share/doc/zub3totd/examples/systemd/site.conf
# The hot folder's unit is installed, never enabled nor started.
dpkg-deb -e "$(deb zub3totd)" "$scratch/control"
! grep -qs -e 'enable' -e 'deb-systemd-invoke start' "$scratch/control/postinst" ||
    fail "zub3totd enables or starts a unit"
expect_files libzub3-1 "$lib/libzub3.so.1" "$lib/libzub3.so.$version"
expect_files libzub3-dev /usr/include/zub3/zub3.h /usr/include/zub3/zub3.hpp \
    /usr/include/zub3/version.h "$lib/libzub3.so" "$lib/pkgconfig/zub3.pc" \
    "$lib/cmake/zub3/zub3Config.cmake" /usr/share/doc/libzub3-dev/examples/zub3_convert.c \
    /usr/share/doc/libzub3-dev/examples/CMakeLists.txt
expect_files python3-zub3 /usr/lib/python3/dist-packages/zub3.pyi
grep -q '^/usr/lib/python3/dist-packages/zub3\.cpython-.*\.so$' "$scratch/python3-zub3.files" ||
    fail "python3-zub3 lacks the module"
! grep -q -e '^/usr/share/doc/zub3totd/LICENSE' -e '^/usr/share/doc/zub3totd/docs/api.md' \
    -e '/libzub3' "$scratch/zub3totd.files" || fail "zub3totd holds the library's files"
! grep -q -e '\.so$' -e '/include/' "$scratch/libzub3-1.files" || fail "libzub3-1 holds development files"

# Built as Debian builds: position-independent, full RELRO, stack protector,
# fortified calls (lintian checks the last two as well).
dpkg-deb -x "$(deb zub3totd)" "$scratch/x"
# (Each listing is read whole: grep -q would end readelf by SIGPIPE.)
for program in zub3totd zubmigrate zubview mkjob; do
    file=$scratch/x/usr/bin/$program
    header=$(readelf -h "$file") dynamic=$(readelf -d "$file") segments=$(readelf -lW "$file")
    symbols=$(readelf -sW --dyn-syms "$file")
    grep -q 'Type: *DYN' <<<"$header" || fail "$program is not position-independent"
    grep -q 'FLAGS_1.*NOW' <<<"$dynamic" || fail "$program is not linked with -z now"
    grep -q GNU_RELRO <<<"$segments" || fail "$program has no RELRO segment"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
    grep -q '__[a-z]*printf_chk@' <<<"$symbols" || fail "$program calls no fortified function"
done

# lintian: no errors; every warning and override shown; every override
# carries its reason in a comment just above it.
lintian_out=$(cd "$pkg" && TMPDIR="$scratch" lintian --show-overrides "zub3totd_${version}_${arch}.changes" 2>&1) ||
    true
echo "$lintian_out"
! grep -q '^E: ' <<<"$lintian_out" || fail "lintian reports errors"
for overrides in "$src"/debian/*.lintian-overrides; do
    awk '/^[^#]/ && prev !~ /^#/ { print FILENAME ": " $0 " has no reason above it"; bad = 1 }
         { prev = $0 } END { exit bad }' "$overrides" || fail "an override without its reason"
done

# Installed into a scratch root. The host's package list stands in for the
# root's, so that dpkg checks the dependencies against what is really there.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
debs=("$(deb zub3totd)" "$(deb libzub3-1)" "$(deb libzub3-dev)" "$(deb python3-zub3)")
if [ "$(id -u)" -eq 0 ]; then
    dpkg --root="$root" --log="$scratch/dpkg-root.log" -i "${debs[@]}" >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
    [ "$(dpkg --root="$root" -l zub3totd libzub3-1 libzub3-dev python3-zub3 | grep -c '^ii')" = 4 ] ||
        fail "not all four packages are installed"
else
    # dpkg --root writes its database, which needs root: unpacked instead.
    echo "package_test: not root, so the packages are unpacked with dpkg -x, not installed"
    for file in "${debs[@]}"; do
        dpkg-deb -x "$file" "$root"
    done
fi

for program in zub3totd zubmigrate zubview mkjob; do
    out=$("$root/usr/bin/$program" --version | head -n 1)
    [ "$out" = "$program $version" ] || fail "$program --version gave '$out'"
done

export LD_LIBRARY_PATH=$root$lib
dist_packages=$root/usr/lib/python3/dist-packages
got=$(env PYTHONPATH="$dist_packages" /usr/bin/python3 -c \
    'import sys, zub3; assert zub3.__file__.startswith(sys.argv[1]), zub3.__file__; print(zub3.__version__)' \
    "$dist_packages") || fail "import zub3 from the installed package failed"
[ "$got" = "$version" ] || fail "zub3.__version__ is $got"

# The examples as a user of libzub3-dev builds them: pkg-config and
# find_package against the root's files.
examples=$root/usr/share/doc/libzub3-dev/examples
export PKG_CONFIG_PATH=$root$lib/pkgconfig PKG_CONFIG_LIBDIR=$root$lib/pkgconfig
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
cc -std=c99 -Wall -Wextra -Werror -o "$scratch/c_example" "$examples/zub3_convert.c" \
    $(pkg-config --cflags --libs zub3) || fail "the C example does not build"
cmake -S "$examples" -B "$scratch/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/cxx" >>"$scratch/cmake.log" 2>&1 ||
    { cat "$scratch/cmake.log"; fail "the C++ example does not build with find_package"; }
grep -q "$root" "$scratch/cxx/build.ninja" || fail "the C++ example did not use the root's library"
mkdir "$scratch/plots"
checked=0
for job in "$root"/usr/share/doc/zub3totd/examples/jobs/*.job; do
    name=$(basename "$job" .job)
    status=0
    "$root/usr/bin/zub3totd" "$job" "$scratch/plots/$name.plt" || status=$?
    [ "$status" = 1 ] || fail "zub3totd $name.job: status $status"
    for example in "$scratch/c_example" "$scratch/cxx/zub3_convert_cpp"; do
        "$example" "$job" "$scratch/plots/$name.example.plt" || fail "$example $name.job failed"
        cmp "$scratch/plots/$name.plt" "$scratch/plots/$name.example.plt" ||
            fail "$(basename "$example") $name.job: not the plot zub3totd writes"
    done
    checked=$((checked + 1))
done
[ "$checked" -ge 4 ] || fail "only $checked example jobs"
echo "package_test: the four packages install; $checked jobs through both examples as zub3totd writes them"
