#!/usr/bin/env bash
# com_e2e_test.sh BUILD SOURCE MODEMSIM SCRATCH: the real fwupgrade.exe
# under wine upgrades a card that the Linux build's modemsim serves on a
# pty, through COM3 of a wine prefix of this test's own, in which COM3 is
# mapped to that pty and no other COM name to anything (tools/wine-run).
# Exit 77 (skipped) without a native modemsim.
set -euo pipefail
build=$1
source=$2
modemsim=$3
scratch=$4
[ -x "$modemsim" ] || { echo "no native modemsim at $modemsim: skipped"; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# The prefix, made with no COM name mapped; then COM3 to the card's pty
# (through a link of ours: wine keeps the path it is given).
"$source/tools/wine-run" "$WINEPREFIX" "$build/fwupgrade.exe" --version >/dev/null
"$modemsim" --family=2 --link="$scratch/modem" >"$scratch/modemsim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$scratch/modem" ] && break; sleep 0.05; done
[ -e "$scratch/modem" ] || { echo "modemsim made no pty"; cat "$scratch/modemsim.out"; exit 1; }
wine reg add 'HKEY_LOCAL_MACHINE\Software\Wine\Ports' /v COM3 /d "$scratch/modem" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w
[ "$(readlink "$WINEPREFIX/dosdevices/com3" 2>/dev/null || echo "$scratch/modem")" = "$scratch/modem" ]

cd "$source"
status=0
"$source/tools/wine-run" "$WINEPREFIX" "$build/fwupgrade.exe" --batch --json="$scratch/events.json" \
  --device=COM3 TYPE=2 FILE=samples/RCFW.S37 >"$scratch/out.txt" 2>&1 || status=$?
fail() { echo "$1"; cat "$scratch/out.txt"; cat "$scratch/events.json" 2>/dev/null | tail -5; exit 1; }
[ "$status" -eq 0 ] || fail "exit $status, not 0"
grep -q '"event":"attach","port":"COM3","ati3":"V1.00"' "$scratch/events.json" || fail "no attach at V1.00"
grep -q '"event":"identify","port":"COM3","ati3":"V2.10"' "$scratch/events.json" || fail "the card is not at V2.10"
grep -q '"result":"success"' "$scratch/events.json" || fail "no success"
echo "upgraded through COM3: $(grep -c progress "$scratch/events.json") progress events"
