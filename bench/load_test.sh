#!/usr/bin/env bash
# Load test of the search endpoint: the engine on a generated 100 000-record catalogue, driven
# by wrk at 1, 2 and 8 connections for 10 seconds each with a query that finds about 20 records,
# and, in the same run, a bare cpp-httplib server answering with the same bytes.
#   bench/load_test.sh [records] [seconds]
# The query goes without F, so the engine searches the library server's default list (title,
# notes and subject among others); FIELDS=title searches the title alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-100000}
seconds=${2:-10}
fields=${FIELDS:-}
searched=${fields:-dewey,title,author,gmd,series,subject,subtitle,respillus,notes}
scope=${fields:+F=$fields&}
bin=$top/build/linux/bin
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup.sh" >&2; exit 1; }
for p in LV8_DVC lvsim gen_catalogue minimal_server bench_one_search; do
  [ -x "$bin/$p" ] || { echo "$bin/$p is missing: build the linux preset" >&2; exit 1; }
done

work=$(mktemp -d /tmp/dvc-load.XXXXXX)
export PROGRAMFILES=$work/programs PROGRAMDATA=$work/data APPDATA=$work/appdata LV8_SHM_DIR=$work
data=$PROGRAMDATA/Lorvane/v8
mkdir -p "$data/Config" "$data/Server"
pids=()
cleanup() {
  "$bin/LV8_DVC" /STOP /Q >/dev/null 2>&1 || true
  sleep 1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

catalogue=$work/catalogue.xml
"$bin/gen_catalogue" "$records" "$catalogue" >/dev/null

# A query with about 20 hits: the candidate whose count comes closest.
best="" bestdiff=1000000000
for q in "titanic" "sherlock" "wimbledon" "antiques" "farm" "gardeners" "football" "pointless" "dragons" "hospital" "zoo" "cuisine"; do
  read -r us found < <("$bin/bench_one_search" "$catalogue" "$searched" "$q" 1 3)
  diff=$(( found > 20 ? found - 20 : 20 - found ))
  if [ "$found" -gt 0 ] && [ "$diff" -lt "$bestdiff" ]; then best=$q bestdiff=$diff; fi
done
read -r search_us found < <("$bin/bench_one_search" "$catalogue" "$searched" "$best" 1 51)
target="/search?${scope}Q=$best&M=1"

xmlport=17601
printf '[LVsvr]\r\nSVRip=127.0.0.1\r\nXMLport=%s\r\nTestRetries=1\r\nTestGap=0\r\n' $xmlport > "$data/Config/LV8comms.ini"
printf '[LV8_DVCservice]\r\nDataFile=%s\r\n' "$catalogue" > "$data/Server/LV8_Addin.ini"
"$bin/lvsim" --port $xmlport >/dev/null 2>&1 & pids+=($!)
"$bin/LV8_DVC" /SILENT >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 150); do "$bin/LV8_DVC" /STATUS /Q 2>/dev/null | grep -q '^Ready' && break; sleep 0.2; done
engine=$((xmlport + 4))
curl -s "http://127.0.0.1:$engine$target" > "$work/body.xml"
"$bin/minimal_server" 17700 "$work/body.xml" & pids+=($!)
sleep 0.5

run() {  # url connections -> "rps p50 p75 p90 p99" (latencies in ms)
  wrk -t"$2" -c"$2" -d"${seconds}s" --latency "$1" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) } $1 == "75%" { p75 = ms($2) } $1 == "90%" { p90 = ms($2) } $1 == "99%" { p99 = ms($2) }
    END { printf "%.0f %.3f %.3f %.3f %.3f\n", rps, p50, p75, p90, p99 }'
}

printf 'catalogue: %s records, %s MB; query "%s" (%s, mode 1) finds %s; one search %s us\n' \
  "$records" "$(( $(stat -c %s "$catalogue") / 1048576 ))" "$best" "${fields:-default fields}" "$found" "$search_us"
printf 'response: %s bytes\n\n' "$(stat -c %s "$work/body.xml")"
printf '%-8s %-5s %10s %9s %9s %9s %9s\n' server conns req/s p50_ms p75_ms p90_ms p99_ms
declare -A rps p50
for c in 1 2 8; do
  for s in engine minimal; do
    url=http://127.0.0.1:$engine$target
    [ $s = minimal ] && url=http://127.0.0.1:17700$target
    read -r r a b d e < <(run "$url" $c)
    rps[$s$c]=$r p50[$s$c]=$a
    printf '%-8s %-5s %10s %9s %9s %9s %9s\n' $s $c "$r" "$a" "$b" "$d" "$e"
  done
done
echo
awk -v e1="${p50[engine1]}" -v m1="${p50[minimal1]}" -v s="$search_us" -v r1="${rps[engine1]}" -v r2="${rps[engine2]}" 'BEGIN {
  printf "median latency at 1 connection / (search time + minimal server latency): %.2f (target <= 1.5)\n", e1 / (s / 1000 + m1)
  printf "requests/s at 2 connections / at 1: %.2f (target >= 1.6)\n", r2 / r1
}'
