#!/usr/bin/env bash
# zip_test.sh BUILD SOURCE SCRATCH: the Windows zip is made by cpack, holds the
# program, every sample, the README and the copyright text under one
# folder, and the program in it runs from where it was unpacked.
set -euo pipefail
build=$1
source=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || {
  cat "$scratch/cpack.log"
  exit 1
}
zip=$(ls "$scratch"/fwupgrade-*-win64.zip)
top=$(basename "$zip" .zip)
unzip -q "$zip" -d "$scratch/unpacked"
for f in fwupgrade.exe README.md COPYRIGHT.txt; do
  [ -f "$scratch/unpacked/$top/$f" ] || { echo "missing $f"; unzip -l "$zip"; exit 1; }
done
for s in "$source"/samples/*; do
  [ -f "$scratch/unpacked/$top/samples/$(basename "$s")" ] || { echo "missing sample $s"; exit 1; }
done
# One file: the program imports no DLL beyond the system's.
if x86_64-w64-mingw32-objdump -p "$scratch/unpacked/$top/fwupgrade.exe" | grep -i 'DLL Name' |
   grep -viE 'kernel32|msvcrt|user32|advapi32|shell32|ole32|oleaut32|gdi32|ws2_32|api-ms-win'; then
  echo "fwupgrade.exe needs a DLL it does not carry"
  exit 1
fi
# It runs from the unpacked folder.
cd "$scratch/unpacked/$top"
out=$("$source/tools/wine-run" "$build/wine" fwupgrade.exe --sim --sim-speed=max --batch \
      TYPE=2 FILE=samples/RCFW.S37 2>&1) || { echo "$out"; exit 1; }
grep -q 'sim: success (exit 0)' <<<"$out" || { echo "$out"; exit 1; }
