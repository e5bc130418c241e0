#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb on the first free display number),
# for the window tests and the screenshots:
#   with-display.sh [--wine <wine-dir>] command [args...]
# With --wine the command runs Windows programs through scripts/wine-run.sh <wine-dir>: the
# prefix <wine-dir>/prefix is made afresh for the run, and its Wine starts on this display
# (a Wine that started without one cannot open windows).
set -uo pipefail
wine_dir=""
if [ "${1:-}" = --wine ]; then
  wine_dir=$2
  shift 2
fi

xvfb=""
for n in $(seq 90 160); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    xvfb=$pid
    display=":$n"
    break
  fi
  wait "$pid" 2>/dev/null
done
if [ -z "$xvfb" ]; then
  echo "with-display: no virtual display could be started (is xvfb installed?)" >&2
  exit 1
fi

cleanup() {
  if [ -n "$wine_dir" ]; then WINEPREFIX="$wine_dir/prefix" wineserver -k 2>/dev/null; fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export DISPLAY=$display
# No accessibility bus or settings daemon on a virtual display.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
if [ -n "$wine_dir" ]; then
  WINEPREFIX="$wine_dir/prefix" wineserver -k 2>/dev/null
  rm -rf "$wine_dir"
  unset WINEPREFIX
fi
"$@"
