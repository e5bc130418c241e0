#!/usr/bin/env bash
# Photographs the manager's window on a virtual display, as Linux (GTK) and Windows (Win32 under
# Wine) show it: the first run, and a port typed as 0 (flagged). Writes docs/manager-*.png.
# Needs both builds (cmake --build --preset linux / windows).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux_program=$top/build/linux/bin/LV8_DVCmgr
windows_program=$top/build/windows/bin/LV8_DVCmgr.exe
for p in "$linux_program" "$windows_program"; do
  [ -x "$p" ] || [ -f "$p" ] || { echo "screenshots: $p is missing: build both targets first" >&2; exit 1; }
done
mkdir -p "$top/docs"

if [ "${1:-}" != --on-display ]; then
  # Each window on a display of its own; the Windows one with a fresh Wine prefix.
  "$top/scripts/with-display.sh" "$0" --on-display linux
  "$top/scripts/with-display.sh" --wine "$top/build/windows/wine-shots" "$0" --on-display windows
  exit 0
fi

target=$2
work=$(mktemp -d)
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$target" = linux ]; then
  # The product folders of a first run, in a folder of this run's own.
  PROGRAMFILES=$work/programs PROGRAMDATA=$work/data APPDATA=$work/appdata "$linux_program" &
  program_pid=$!
else
  "$top/scripts/wine-run.sh" "$top/build/windows/wine-shots" "$windows_program" &
  program_pid=$!
fi

window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Lorvane v' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshots: the $target window did not appear" >&2; exit 1; }
sleep 3  # the first status tick comes two seconds after the window
import -window "$window" "$top/docs/manager-$target-first-run.png"

# E_Port's place in the window (left 92, top 173, 60 × 22 at 96 dpi): typed over with 0.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 120)) $((Y + 184)) click 1
xdotool key Home shift+End
xdotool type --delay 30 0
sleep 1
import -window "$window" "$top/docs/manager-$target-flagged-port.png"
echo "screenshots: docs/manager-$target-first-run.png, docs/manager-$target-flagged-port.png"
