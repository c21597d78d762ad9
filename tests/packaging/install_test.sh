#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: every file where it belongs, and
# the installed program working from elsewhere with nothing of the trees.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1 src=$2 scratch=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/elsewhere"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

for f in bin/fwupgrade bin/fwupgrade-modemsim \
    share/man/man1/fwupgrade.1.gz share/man/man1/fwupgrade-modemsim.1.gz \
    share/bash-completion/completions/fwupgrade \
    share/doc/fwupgrade/copyright share/doc/fwupgrade/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for f in "$src"/samples/*; do
  cmp -s "$f" "$prefix/share/fwupgrade/samples/$(basename "$f")" ||
    fail "sample $(basename "$f") not installed under share/fwupgrade/samples"
done
if [ -f "$src/doc/events.schema.json" ]; then
  cmp -s "$src/doc/events.schema.json" "$prefix/share/fwupgrade/events.schema.json" ||
    fail "events.schema.json not installed under share/fwupgrade"
fi
[ -x "$prefix/bin/fwupgrade" ] && [ -x "$prefix/bin/fwupgrade-modemsim" ] || fail "programs not executable"

# From another folder, with only the prefix and the system on the path.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
cd "$scratch/elsewhere"
run() { env -i HOME="$scratch" PATH="$prefix/bin:/usr/bin:/bin" "$@"; }
out=$(run fwupgrade --version) || fail "--version exit status $?"
[ "$out" = "fwupgrade $version" ] || fail "--version printed '$out', not 'fwupgrade $version'"
# Read whole before it is searched: grep -q ends at the first match, and the
# rest of a help longer than a pipe's write would end the program by SIGPIPE.
help=$(run fwupgrade --help) || fail "--help exit status $?"
grep -q -- '--version' <<<"$help" || fail "--help does not list --version"
set +e
run fwupgrade-modemsim >/dev/null 2>"$scratch/modemsim.err"
st=$?
set -e
[ $st -eq 2 ] && grep -q 'family' "$scratch/modemsim.err" || fail "fwupgrade-modemsim without arguments: status $st"

# The man page as man shows it, and the completion as bash loads it.
if command -v man >/dev/null; then
  MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/fwupgrade.1.gz" 2>/dev/null |
    grep -q 'EXIT STATUS' || fail "man cannot show the installed page"
fi
bash -c 'source "$1" && complete -p fwupgrade' _ "$prefix/share/bash-completion/completions/fwupgrade" \
  >/dev/null || fail "the completion does not load"
echo "installed under $prefix"
