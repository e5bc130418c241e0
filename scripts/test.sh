#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: natively on Linux and
# under Wine (a fresh prefix in build/windows/wine) for Windows.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh || exit 1

mkdir -p build
status=0
summary=()
for preset in linux windows; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build/$preset-build.log" 2>&1 || ! cmake --build --preset "$preset" >>"build/$preset-build.log" 2>&1; then
    tail -n 60 "build/$preset-build.log"
    summary+=("$preset: BUILD FAILED (see build/$preset-build.log)")
    status=1
    continue
  fi
  rm -f "build/$preset-build.log"
  if [ "$preset" = windows ]; then
    WINEPREFIX="$top/build/windows/wine/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$top/build/windows/wine"
  fi
  echo "=== $preset: tests"
  ctest --preset "$preset" --output-on-failure 2>&1 | tee "build/$preset/ctest.log" | grep -E '^ *[0-9]+/[0-9]+ Test +#'
  rc=${PIPESTATUS[0]}
  # ctest's closing summary, and the output of any failing test.
  sed -n '/tests passed, /,$p' "build/$preset/ctest.log"
  if [ "$rc" -ne 0 ]; then
    grep -vE '^ *Start +[0-9]+:' "build/$preset/ctest.log" | tail -n 300
    status=1
  fi
  summary+=("$preset: $(grep -E 'tests passed, ' "build/$preset/ctest.log" | tail -n 1)")
  if [ "$preset" = windows ]; then
    WINEPREFIX="$top/build/windows/wine/prefix" wineserver -k 2>/dev/null || true
  fi
done

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
