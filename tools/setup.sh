#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benches need,
# and only those that are missing; a machine that has them all is left alone.
set -euo pipefail

pkgs=(
  g++ cmake ninja-build libgtest-dev libncurses-dev tmux  # build and tests
  libudev-dev pkg-config                                  # port listing
  libsqlite3-dev                                          # the history of passes
  python3-jsonschema                                      # event schema test
  groff lintian dpkg-dev                                  # man page and .deb
  g++-multilib                                            # 32-bit bare-PC kernel
  qemu-system-x86 grub-pc-bin grub-common xorriso mtools  # bare-PC image
  pv minicom                                              # CPU bench references
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
