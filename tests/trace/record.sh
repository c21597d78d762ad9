#!/bin/sh
# Records a line trace of one upgrade pass of the built program against a
# simulated card over a pty (modemsim --log), for the replay tests:
#
#   tests/trace/record.sh OUT "MODEMSIM ARGS" "FWUPGRADE ARGS" OUTCOME [BUILD]
#
# The program runs in tmux from the source tree; the parameter screen is
# confirmed as it stands, the outcome box is answered NO. The trace is then
# made small with tracecut and given the headers the replay tests read:
# "args" (the program's arguments) and "outcome" (the box's text).
set -eu
out=$1 card=$2 args=$3 outcome=$4
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${5:-$src/build}
tmp=$(mktemp -d /tmp/fw_record_XXXXXX)
sock=fwrec$$
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    [ -n "${card_pid:-}" ] && kill "$card_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck disable=SC2086
"$build/modemsim" $card --log="$tmp/full.trace" >"$tmp/pty" &
card_pid=$!
i=0
while [ ! -s "$tmp/pty" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
pty=$(head -1 "$tmp/pty")
pane() { tmux -L "$sock" capture-pane -p -t :a; }
wait_for() { # TEXT SECONDS
    n=0
    while ! pane | grep -qF -- "$1"; do
        n=$((n + 1))
        [ $n -gt $(($2 * 10)) ] && { echo "record: no \"$1\" on the screen" >&2; pane >&2; exit 1; }
        sleep 0.1
    done
}
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -n a \
    "cd '$src' && env LANG=C.UTF-8 '$build/fwupgrade' --device=$pty $args; echo \$? >'$tmp/rc'; sleep 600"
wait_for "Input => 1,2,3,4" 10
for _ in 1 2 3 4 5; do tmux -L "$sock" send-keys -t :a Enter; sleep 0.15; done
wait_for "Are your sure" 10
tmux -L "$sock" send-keys -t :a Enter
wait_for "$outcome" 300
tmux -L "$sock" send-keys -t :a Enter
n=0
while [ ! -s "$tmp/rc" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
kill "$card_pid"
wait "$card_pid" || true
card_pid=
"$build/trace/tracecut" "$tmp/full.trace" "$out" --header="args:$args" \
    --header="outcome:$outcome" --header="card-args:$card"
echo "record: $out ($(wc -c <"$out") bytes, $(wc -l <"$out") lines; full trace $(wc -l <"$tmp/full.trace") lines)"
