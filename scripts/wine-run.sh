#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: wine-run.sh <wine-dir> <program.exe> [args...]
# The prefix <wine-dir>/prefix is made on first use (scripts/test.sh removes it before each run),
# unless WINEPREFIX is already set, as tests that need a prefix of their own do.
set -euo pipefail
winedir=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml,winemenubuilder.exe="}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$winedir/prefix
  mkdir -p "$winedir"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      rm -rf "$WINEPREFIX"
      "$wine" wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$winedir/.lock"
fi
exec "$wine" "$@"
