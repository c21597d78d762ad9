#!/usr/bin/env bash
# The .deb of `cpack -G DEB`: made once (step make), then its control
# fields and contents, the installed program run from an extracted root,
# an unattended run on the simulated PC from there, and lintian.
# Usage: deb_test.sh STEP BUILD_DIR SOURCE_DIR SCRATCH_DIR
# Exit 77: the step cannot run yet (skipped).
set -euo pipefail
step=$1 build=$2 src=$3 scratch=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

if [ "$step" = make ]; then
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
  ls "$scratch"/fwupgrade_"$version"_*.deb >/dev/null || fail "no fwupgrade_${version}_*.deb made"
  exit 0
fi

deb=$(ls "$scratch"/fwupgrade_"$version"_*.deb)
# A root of its own for each step, as dpkg would lay the package out.
root=$scratch/root-$step
rm -rf "$root"
dpkg -x "$deb" "$root"
bin=$root/usr/bin/fwupgrade
samples=$root/usr/share/fwupgrade/samples

case "$step" in
Contents)
  [ "$(dpkg-deb -f "$deb" Package)" = fwupgrade ] || fail "Package field"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field is not $version"
  recommends=$(dpkg-deb -f "$deb" Recommends)
  for r in bash-completion grub-pc-bin xorriso; do
    grep -qw "$r" <<<"$recommends" || fail "Recommends lacks $r: $recommends"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  depnames=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//' | tr -d ' ')
  # Every shared library the programs load comes from a package in Depends.
  for prog in "$bin" "$root/usr/bin/fwupgrade-modemsim"; do
    for lib in $(objdump -p "$prog" | awk '/NEEDED/ {print $2}'); do
      # The packages that hold a library of that name (other architectures too).
      pkgs=$(dpkg -S "*/$lib" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | tr -d ' ' | sort -u)
      [ -n "$pkgs" ] || fail "no package holds $lib"
      found=
      for pkg in $pkgs; do
        grep -qxF "$pkg" <<<"$depnames" && found=$pkg
      done
      [ -n "$found" ] || fail "$lib (in $(echo $pkgs)) missing from Depends: $depends"
    done
  done
  for f in usr/bin/fwupgrade usr/bin/fwupgrade-modemsim usr/share/man/man1/fwupgrade.1.gz \
      usr/share/bash-completion/completions/fwupgrade usr/share/fwupgrade/samples/RCFW.S37 \
      usr/share/doc/fwupgrade/copyright; do
    [ -f "$root/$f" ] || fail "$f not in the package"
  done
  if [ -f "$src/doc/events.schema.json" ]; then
    [ -f "$root/usr/share/fwupgrade/events.schema.json" ] || fail "events.schema.json not in the package"
  fi
  # Nothing in the programs points back into the trees they were built in.
  # A sanitizer build names its sources in its own diagnostics (UBSan's
  # source locations): no package of it is made for anyone, and it is not
  # held to this.
  if ! grep -q '^FW_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
    for prog in "$bin" "$root/usr/bin/fwupgrade-modemsim"; do
      # grep -c reads to the end: with -q an early match would end strings by
      # SIGPIPE, and pipefail would take the match for none.
      named=$(strings "$prog" | grep -cF -e "$src" -e "$build" || true)
      [ "$named" = 0 ] || fail "$prog names the source or build tree"
    done
  fi
  ;;
Runs)
  cd /
  out=$(env -i PATH=/usr/bin:/bin "$bin" --version) || fail "--version exit status"
  [ "$out" = "fwupgrade $version" ] || fail "--version printed '$out'"
  env -i PATH=/usr/bin:/bin "$bin" --help >"$scratch/help.txt" || fail "--help exit status"
  grep -q 'COM=' "$scratch/help.txt" && grep -q -- '--device=' "$scratch/help.txt" || fail "--help text"
  ;;
Batch)
  help=$("$bin" --help) || fail "--help exit status"
  grep -q -- '--batch' <<<"$help" || { echo "no --batch in this build: skipped"; exit 77; }
  cd "$scratch"
  set +e
  env -i PATH=/usr/bin:/bin "$bin" --batch --sim --sim-speed=1000 TYPE=2 FILE="$samples/RCFW.S37" \
    --json="$scratch/events.jsonl" </dev/null >"$scratch/batch.out" 2>"$scratch/batch.err"
  st=$?
  set -e
  [ $st -eq 0 ] || { cat "$scratch/batch.err"; fail "--batch --sim exit status $st"; }
  grep -q '"event":"outcome".*"result":"success"' "$scratch/events.jsonl" ||
    fail "no successful outcome event"
  ;;
Lintian)
  command -v lintian >/dev/null || fail "lintian is not installed (tools/setup.sh installs it)"
  # Errors fail the test; warnings are printed.
  lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"
  ;;
*) fail "unknown step $step" ;;
esac
