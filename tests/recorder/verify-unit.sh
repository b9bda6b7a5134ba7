#!/bin/sh
# systemd-analyze verify on an instance of the recorder's unit, its ExecStart pointed at the
# build's recorder. Exit 77 (skipped) where systemd-analyze is missing or cannot run here.
unit=$1
recorder=$2
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
probe="$dir/tintavo5-probe.service"
printf '[Service]\nExecStart=/bin/true\n' >"$probe"
if ! systemd-analyze verify "$probe" >"$dir/probe.log" 2>&1; then
    echo "systemd-analyze cannot run here:"; cat "$dir/probe.log"; exit 77
fi
instance="$dir/tintavo5-recorder@line1.service"
sed "s|^ExecStart=[^ ]*|ExecStart=$recorder|" "$unit" >"$instance"
# Warnings count as failures: verify prints them but exits 0 for some.
systemd-analyze verify "$instance" >"$dir/verify.log" 2>&1
status=$?
cat "$dir/verify.log"
[ $status -eq 0 ] || exit 1
if grep -q "tintavo5-recorder@" "$dir/verify.log"; then exit 1; fi
exit 0
