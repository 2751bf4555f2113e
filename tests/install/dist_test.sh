#!/usr/bin/env bash
# dist_test.sh SOURCE_DIR: the tarball of `make dist` holds exactly the
# committed files under zub3totd-VERSION/, and unpacked in a scratch
# directory, away from any git repository, it builds and passes `make test`.
set -euo pipefail
src=${1:?usage: dist_test.sh SOURCE_DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zub-dist.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The build's tests run programs as nobody, who must reach them.
chmod 755 "$scratch"
fail() {
    echo "dist_test: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(zub3totd VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
make -C "$src" dist DIST_DIR="$scratch" >"$scratch/dist.log" 2>&1 ||
    { cat "$scratch/dist.log"; fail "make dist failed"; }
tarball=$scratch/zub3totd-$version.tar.gz
[ -f "$tarball" ] || fail "no $(basename "$tarball")"
[ ! -e "$tarball.part" ] || fail "make dist left its partial file"

tar -tzf "$tarball" | grep -v '/$' | sort >"$scratch/listed"
git -C "$src" ls-tree -r --name-only HEAD | sed "s|^|zub3totd-$version/|" | sort >"$scratch/committed"
diff "$scratch/committed" "$scratch/listed" >"$scratch/diff" ||
    { head -n 40 "$scratch/diff"; fail "the tarball is not the committed tree"; }

mkdir "$scratch/user"
tar -xzf "$tarball" -C "$scratch/user"
tree=$scratch/user/zub3totd-$version
start=$SECONDS
make -C "$tree" test INSTALL_DEPS=true >"$scratch/test.log" 2>&1 ||
    { tail -n 100 "$scratch/test.log"; fail "make test in the unpacked tarball failed"; }
grep '^100% tests passed' "$scratch/test.log" || fail "make test ran no tests"
echo "dist_test: $(basename "$tarball"): $(wc -l <"$scratch/listed") files, built and tested in $((SECONDS - start)) s"
