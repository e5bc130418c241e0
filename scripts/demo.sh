#!/usr/bin/env bash
# The engine end to end: builds the Linux target, starts the stand-in library server, points the
# engine at samples/ through a temporary data folder, shows its status, runs a few searches (one
# through the library server's merged search) and keeps serving until Ctrl+C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
bin=$top/build/linux/bin

# Everything the engine writes lives in a folder of its own, removed at the end.
demo=$(mktemp -d /tmp/dvc-demo.XXXXXX)
export PROGRAMFILES=$demo/programs PROGRAMDATA=$demo/data APPDATA=$demo/appdata LV8_SHM_DIR=$demo/shm
mkdir -p "$LV8_SHM_DIR"
data=$PROGRAMDATA/Lorvane/v8
mkdir -p "$data/Config" "$data/Server"

free_port() {  # the first of base, base+10, ... where both it and it+4 are free
  local p=$1
  while (echo >/dev/tcp/127.0.0.1/$p) 2>/dev/null || (echo >/dev/tcp/127.0.0.1/$((p + 4))) 2>/dev/null; do
    p=$((p + 10))
  done
  echo "$p"
}
xmlport=$(free_port 16001)
engineport=$((xmlport + 4))

printf '[LVsvr]\r\nSVRip=127.0.0.1\r\nXMLport=%s\r\nTestRetries=3\r\nTestGap=1\r\n' "$xmlport" > "$data/Config/LV8comms.ini"
printf '[LV8_DVCservice]\r\nName=DVC\r\nDataFile=%s\r\n' "$top/samples/dvc-sample.xml" > "$data/Server/LV8_Addin.ini"

pids=()
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "=== stopping the engine"
  "$bin/LV8_DVC" /STOP /Q | tail -n 1 || true
  for _ in $(seq 50); do kill -0 "${pids[1]}" 2>/dev/null || break; sleep 0.1; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$demo"
  echo "=== done"
}
trap stop_all INT TERM EXIT

echo "=== stand-in library server on 127.0.0.1:$xmlport"
"$bin/lvsim" --port "$xmlport" > "$demo/lvsim.log" 2>&1 &
pids+=($!)
echo "=== engine on samples/dvc-sample.xml (42 made-up programmes), data under $data"
"$bin/LV8_DVC" /SILENT > "$demo/engine.log" 2>&1 &
pids+=($!)

for _ in $(seq 100); do
  "$bin/LV8_DVC" /STATUS /Q 2>/dev/null | grep -q '^Ready' && break
  sleep 0.2
done
echo
echo "=== LV8_DVC /STATUS /Q"
"$bin/LV8_DVC" /STATUS /Q

show() {  # a search answer in readable form: the count, then one line per resource
  awk '
    function text(tag,  v) { v = $0; sub(".*<" tag ">", "", v); sub("</" tag ">.*", "", v);
                             gsub("&amp;", "\\&", v); gsub("&lt;", "<", v); gsub("&gt;", ">", v); return v }
    /<root / { c = $0; sub(/.*count="/, "", c); sub(/".*/, "", c); print "  " c " found" }
    /<dewey>/ { dewey = text("dewey") }
    /<title>/ { title = text("title") }
    /<publisher>/ { channel = text("publisher") }
    /<date>/ { printf "    %-8s %-36s %s, %s\n", dewey, title, channel, text("date") }'
}
search() {  # description, query string
  echo
  echo "=== $1:  GET /search?$2"
  curl -s "http://127.0.0.1:$engineport/search?$2" | show
}
search "titles with a word starting with war" "F=title&Q=war&M=1"
search "whole word 'maths' in any searchable field" "Q=maths&M=0"
search "a quoted phrase, equal to the whole title" "F=title&Q=%22the%20war%20game%22&M=4"
search "two words, each in title, notes or subject" "F=title,notes,subject&Q=reef%20coral&M=1"
echo
echo "=== the library server's merged search:  GET /search?SQ=rome&F1=title (on the library server)"
curl -s "http://127.0.0.1:$xmlport/search?T=1&SQ=rome&F1=title&N=10" | sed -n 's|.*<title>\(.*\)</title>.*|      \1|p'

echo
echo "The engine serves at http://127.0.0.1:$engineport/search?F=title&Q=...&M=1 - press Ctrl+C to stop."
while kill -0 "${pids[1]}" 2>/dev/null; do sleep 1; done
