#!/usr/bin/env bash
# The Debian package on this machine: built by scripts/package, installed with apt-get, the
# installed station started offscreen, the installed recorder run against the installed simulator
# as the service's account would run it, then the package removed again. Needs root; exits 77
# (skipped) without it, or where the package is already installed (it is left alone).
#   tests/package/test-package.sh <work directory>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
package=tintavo5-monitor
line=package-test-$$

fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
command -v apt-get >/dev/null || { echo "skipped: no apt-get"; exit 77; }
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: $package is installed on this machine already; it is left as it is"
    exit 77
fi

mkdir -p "$work"
deb=$("$root/scripts/package" "$work/build" | tail -n 1)
echo "package: $deb"
dpkg-deb --field "$deb" Depends

sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    rm -f "/etc/tintavo5-monitor/$line.cfg"
    rm -rf "/srv/tintavo5-monitor/$line"
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq "$package" >/dev/null 2>&1 || true
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"

for file in /usr/bin/tintavo5-monitor /usr/bin/tintavo5-recorder /usr/bin/tintavo5-sim \
    /usr/lib/systemd/system/tintavo5-recorder@.service \
    /usr/share/applications/tintavo5-monitor.desktop \
    /usr/share/icons/hicolor/scalable/apps/tintavo5-monitor.svg; do
    [ -e "$file" ] || fail "$file is not installed"
done
[ -d /etc/tintavo5-monitor ] || fail "no /etc/tintavo5-monitor"
for directory in /var/lib/tintavo5-monitor /srv/tintavo5-monitor; do
    [ "$(stat -c %G:%a "$directory")" = tintavo5:2775 ] ||
        fail "$directory is $(stat -c %G:%a "$directory"), not tintavo5:2775"
done
if ldd /usr/bin/tintavo5-recorder | grep -E 'libQt6(Widgets|Gui)'; then
    fail "the recorder loads Qt Widgets or Qt Gui"
fi

# The installed unit as systemd reads it (where systemd-analyze can run).
status=0
sh "$root/tests/recorder/verify-unit.sh" /usr/lib/systemd/system/tintavo5-recorder@.service \
    /usr/bin/tintavo5-recorder || status=$?
[ $status -eq 0 ] || [ $status -eq 77 ] || fail "the installed unit does not verify"

# The installed station starts without a display.
QT_QPA_PLATFORM=offscreen /usr/bin/tintavo5-monitor --exit-after-startup ||
    fail "the installed station does not start"

# The installed recorder, as the service's account, against the installed simulator.
/usr/bin/tintavo5-sim --sensor tcp=0,id=PACKAGE >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
    grep -q 'tcp 127.0.0.1:' "$work/sim.out" && break
    sleep 0.1
done
port=$(sed -n 's/.*tcp 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
[ -n "$port" ] || fail "the simulator did not start"
data=/srv/tintavo5-monitor/$line
install -d -g tintavo5 -m 2775 "$data"
printf '%s\r\n' '[Sensor 1]' 'Sensorname = "Line 1"' 'Sensor Enable = 1' \
    'Communication Protocol = 1' 'IP Address = "127.0.0.1"' "Port Number = \"$port\"" \
    '[Output File Configuration]' 'Save data to file = 1' "Output Directory = \"$data\"" \
    'Filename Automatically = 1' 'Save DATA14 to file = 1' \
    '[Record Mode Configuration]' 'Select data recording mode = 0' \
    'Select record time interval = 0' 'Select values to be recorded = 3' \
    >"/etc/tintavo5-monitor/$line.cfg"
runuser -u tintavo5 -- /usr/bin/tintavo5-recorder --check "/etc/tintavo5-monitor/$line.cfg" ||
    fail "--check refused the configuration"
runuser -u tintavo5 -- /usr/bin/tintavo5-recorder "/etc/tintavo5-monitor/$line.cfg" ||
    fail "the recorder's run failed"
rows=$(grep -c $'^[0-9][0-9]-[0-9][0-9]-[0-9]\\{4\\}\t' "$data/_Line 1.dat" || true)
[ "$rows" = 3 ] || fail "the data file holds $rows rows, not 3"
[ "$(stat -c %G "$data/_Line 1.dat")" = tintavo5 ] || fail "the data file is not the group's"

trap - EXIT
cleanup
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    fail "the package is still installed"
[ ! -e /usr/bin/tintavo5-recorder ] || fail "the recorder is still there"
echo "package installed, run and removed"
