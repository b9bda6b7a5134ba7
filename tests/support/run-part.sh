#!/bin/sh
# Runs part I of N of a Qt Test program: every N-th of its test cases (one data row of a function,
# or a function without data), in their order. The parts of a program that mostly waits run side
# by side; together they run every case once.
#   run-part.sh PROGRAM I N
set -eu
program=$1
part=$2
parts=$3

# "Class function tag" per line; the tag may hold spaces and is missing for a function without data.
cases=$("$program" -datatags)
i=0
set --
while IFS= read -r line; do
    [ -n "$line" ] || continue
    rest=${line#* }
    function=${rest%% *}
    tag=${rest#"$function"}
    tag=${tag# }
    if [ $((i % parts)) -eq $((part - 1)) ]; then
        if [ -n "$tag" ]; then
            set -- "$@" "$function:$tag"
        else
            set -- "$@" "$function"
        fi
    fi
    i=$((i + 1))
done <<CASES
$cases
CASES

if [ $# -eq 0 ]; then
    echo "$program: no test case falls to part $part of $parts"
    exit 0
fi
exec "$program" "$@"
