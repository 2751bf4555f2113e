#!/usr/bin/env bash
# package_test.sh SOURCE_DIR: `make package` in a scratch build, then the
# package's name, dependencies and contents, lintian, and its programs run
# from a scratch root it is installed into with dpkg -i.
set -euo pipefail
src=${1:?usage: package_test.sh SOURCE_DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zub-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

version=$(sed -n 's/^project(zub3totd VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
make -C "$src" package INSTALL_DEPS=true PKG_BUILD="$scratch/build" >"$scratch/make.log" 2>&1 ||
    { cat "$scratch/make.log"; fail "make package failed"; }
deb="$scratch/build/zub3totd_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$scratch/build"/*.deb 2>/dev/null)"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libstdc++6; do
    [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/zub3totd usr/bin/zubview usr/bin/mkjob usr/bin/zubmigrate \
    usr/share/man/man1/zub3totd.1.gz usr/share/man/man1/zubview.1.gz \
    usr/share/man/man1/mkjob.1.gz usr/share/man/man1/zubmigrate.1.gz \
    usr/share/man/man5/zub3totd.5.gz \
    usr/share/doc/zub3totd/copyright usr/share/doc/zub3totd/changelog.gz \
    usr/share/zub3totd/lang/jtxtextB.lng; do
    grep -q " \./$file\$" <<<"$contents" || fail "the package lacks /$file"
done

# lintian runs man, which leaves a file of its own in TMPDIR.
lintian_out=$(TMPDIR="$scratch" lintian "$deb" 2>&1) || true
echo "$lintian_out"
! grep -q '^E: ' <<<"$lintian_out" || fail "lintian reports errors"

if [ "$(id -u)" -ne 0 ]; then
    echo "package_test: dpkg -i into a scratch root needs root; skipped after the checks above"
    exit 77
fi
# The host's package list stands in for the scratch root's, so that dpkg
# checks the dependencies against what is really installed.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
dpkg --root="$root" --log="$scratch/dpkg-root.log" -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
for program in zub3totd zubview mkjob zubmigrate; do
    out=$("$root/usr/bin/$program" --version)
    [ "$out" = "$program $version" ] || fail "$program --version gave '$out'"
done
echo "package_test: $(basename "$deb") installs and runs"
