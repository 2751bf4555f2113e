#!/usr/bin/env bash
# systemd_unit_test.sh ZUBMIGRATE SOURCE_DIR: the hot folder's unit is
# accepted by systemd-analyze verify with no warning (the program's path
# put in for /usr/bin/zubmigrate, which verify requires to exist), its
# hardening's exposure stays low (security --offline), and its settings
# example gives every variable ExecStart uses. Skipped (77) without
# systemd-analyze.
set -euo pipefail
zm=$1
src=$2
unit=$src/packaging/systemd/zubmigrate-watch@.service
command -v systemd-analyze >/dev/null ||
  { echo "systemd_unit_test: systemd-analyze is not installed: skipped" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zub-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/zubmigrate|$zm|" "$unit" >"$work/zubmigrate-watch@.service"
systemd-analyze verify --man=no "$work/zubmigrate-watch@site.service" >"$work/out.txt" 2>&1 ||
  { cat "$work/out.txt" >&2; exit 1; }
[ ! -s "$work/out.txt" ] || { echo "systemd_unit_test: verify warned:" >&2; cat "$work/out.txt" >&2; exit 1; }
# 0 to 100 (shown as 0.0 to 10.0): the unit must stay below 2.0, "OK".
systemd-analyze security --offline=true --threshold=20 "$work/zubmigrate-watch@site.service" \
  >"$work/security.txt" 2>&1 || { tail -5 "$work/security.txt" >&2; exit 1; }
for key in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes DynamicUser=yes \
  'CapabilityBoundingSet=$' 'ReadWritePaths=' 'EnvironmentFile=/etc/zubmigrate/%i.conf'; do
  grep -q "^$key" "$unit" || { echo "systemd_unit_test: no $key" >&2; exit 1; }
done
for var in SOURCE DEST REPORT OPTIONS; do
  grep -q "^$var=" "$src/examples/systemd/site.conf" || { echo "systemd_unit_test: site.conf sets no $var" >&2; exit 1; }
done
echo "systemd_unit_test: passed"
