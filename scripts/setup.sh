#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (run as root),
# and fetches the sources the Windows build compiles itself into .deps/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  libpugixml-dev libcpp-httplib-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64
  wrk curl procps psmisc
  libgtk-3-dev xvfb xdotool fonts-liberation imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# deb-src entries are copies of the machine's own deb entries, so no host name lives here.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 1
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/debian-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/debian-src.list
  fi
  return 0
}

need_update=0
ensure_deb_src && need_update=1
[ ${#missing[@]} -gt 0 ] && need_update=1
[ -d "$top/.deps/pugixml" ] && [ -d "$top/.deps/cpp-httplib" ] || need_update=1
if [ $need_update = 1 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages for the Windows build: pugixml.cpp and httplib.h.
fetch_source() {  # name
  local name=$1 dest="$top/.deps/$1"
  [ -d "$dest" ] && return 0
  local tmp; tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -qq "$name" >/dev/null 2>&1)
  local dir; dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$dir" ] || { echo "setup: apt-get source $name failed" >&2; exit 1; }
  mkdir -p "$top/.deps"
  mv "$dir" "$dest"
  rm -rf "$tmp"
}
fetch_source pugixml
fetch_source cpp-httplib
echo "setup: ready"
