#!/usr/bin/env bash
# Runs every fuzz target of a build side by side for a bounded time, each
# from a copy of its committed seeds (the corpus in the tree is only read).
# Prints the executions of each run; fails when any target reports a
# finding, whose input is left in <build>/fuzz/findings/.
#   fuzz/run.sh <build dir> [seconds per target, default 30] [executions]
# CI runs 30 s per target. A long run stops each target after a number of
# executions instead, however long that takes (seconds 0: no time bound):
#   fuzz/run.sh build-fuzz 0 1000000
set -uo pipefail

build=${1:?usage: fuzz/run.sh <build dir> [seconds] [executions]}
seconds=${2:-30}
runs=${3:--1}
src=$(cd "$(dirname "$0")" && pwd)
bin=$build/fuzz
work=$bin/work
findings=$bin/findings
rm -rf "$work"
mkdir -p "$work" "$findings"

targets=()
for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe")")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no targets in $bin" >&2
    exit 1
fi

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    [ -d "$src/corpus/$t" ] && cp "$src/corpus/$t"/* "$work/$t"/ 2>/dev/null
    # A single input that runs 30 s of host time is a hang.
    "$bin/$t" -max_total_time="$seconds" -runs="$runs" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$findings/$t-" "$work/$t" >"$work/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    wait "${pids[$i]}"
    rc=$?
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -1)
    per_sec=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log" | tail -1)
    if [ $rc -eq 0 ]; then
        printf 'fuzz: %-16s %10s executions, %6s per second, no finding\n' "$t" "${done_runs:-?}" \
            "${per_sec:-?}"
    else
        failed=1
        printf 'fuzz: %-16s FINDING (exit %d), log %s\n' "$t" "$rc" "$work/$t.log"
        grep -E 'fuzz check failed|ERROR:|SUMMARY:|Test unit written' "$work/$t.log" | head -20
    fi
done
exit $failed
