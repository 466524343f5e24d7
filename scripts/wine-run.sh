#!/bin/sh
# Runs a Windows program under wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR): quiet, in a prefix of its
# own under a temporary folder unless WINEPREFIX is set, without offering to install Mono or Gecko.
# The first call creates the prefix under a lock, so tests may start in parallel.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/talvern-wine-$(id -u)}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w'
fi
exec wine "$@"
