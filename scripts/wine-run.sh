#!/bin/sh
# Runs a Windows program under wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR): quiet, in a prefix of its
# own under a temporary folder unless WINEPREFIX is set, without offering to install Mono or Gecko.
# The first call creates the prefix under a lock, so tests may start in parallel.
#
#   wine-run.sh 64|32 PROGRAM [ARGS...]
#
# 64-bit programs go straight to wine's 64-bit loader: Debian's `wine` launcher starts its 32-bit loader
# first, which fails on hosts that cannot execute 32-bit x86 code at all. 32-bit programs need that
# loader and so run only where the host can execute them.
bits=$1
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/talvern-wine-$(id -u)}"
loader=wine
if [ "$bits" = 64 ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      loader=$candidate
      export WINELOADER="$candidate"
      break
    fi
  done
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot -i >/dev/null 2>&1; wineserver -w' "$loader"
fi
exec "$loader" "$@"
