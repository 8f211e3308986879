#!/usr/bin/env bash
# Download plus signature verification of a 200 MiB update archive from a
# local HTTP server, beside `curl -o file` followed by `minisign -Vm file` in
# the same run. Prints a markdown section: the medians of RUNS runs (at least
# 3) and the ratio (target: no slower than curl + minisign; aim 0.8x), and
# the peak memory of the download (limit: archive size + 64 MiB).
# Usage: bench/updater_download/run.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
[ "$runs" -ge 3 ] || runs=3
bin="${VQ_DOWNLOAD_BENCH:-build/bench/bench/updater_download/updater_download_bench}"
if [ ! -x "$bin" ]; then
  cmake --preset bench >/dev/null
  cmake --build build/bench --target updater_download_bench -j2
fi

data="${TMPDIR:-/tmp}/velquin-download-bench"
size=$((200 * 1024 * 1024))
mkdir -p "$data/www"
archive="$data/www/velquin-200MiB.tar.gz"
if [ ! -f "$archive" ] || [ "$(stat -c %s "$archive")" -ne "$size" ]; then
  # Random bytes: the download neither knows nor cares what is inside.
  head -c "$size" /dev/urandom > "$archive"
fi
if [ ! -f "$data/key.pub" ]; then
  minisign -G -f -W -p "$data/key.pub" -s "$data/key.sec" >/dev/null
fi
minisign -S -s "$data/key.sec" -m "$archive" -x "$data/archive.minisig" >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$data/www" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$data/curl.out"' EXIT
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.05
done
url="http://127.0.0.1:$port/velquin-200MiB.tar.gz"

median() { sort -n | awk '{v[NR]=$1} END {m=int((NR+1)/2); print v[m]}'; }
now() { date +%s.%N; }
spread() { printf '%s\n' "$@" | sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s..%s s", lo, hi}'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }

base_times=() our_times=() our_rss=()
for i in $(seq 1 "$runs"); do
  rm -f "$data/curl.out"
  start=$(now)
  curl -s -o "$data/curl.out" "$url"
  minisign -V -q -p "$data/key.pub" -x "$data/archive.minisig" -m "$data/curl.out"
  end=$(now)
  base_times+=("$(minus "$end" "$start")")
  rm -f "$data/curl.out"

  start=$(now)
  out=$("$bin" "$url" "$data/archive.minisig" "$data/key.pub")
  end=$(now)
  our_times+=("$(minus "$end" "$start")")
  our_rss+=("$(sed -n 's/.*peak_rss_mib=\([0-9.]*\).*/\1/p' <<<"$out")")
done

base_med=$(printf '%s\n' "${base_times[@]}" | median)
our_med=$(printf '%s\n' "${our_times[@]}" | median)
rss_max=$(printf '%s\n' "${our_rss[@]}" | sort -n | tail -1)
ratio=$(awk -v a="$our_med" -v b="$base_med" 'BEGIN { printf "%.2f", a / b }')
limit=$((200 + 64))

target=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0 ? "met" : "**missed**") }')
peak=$(awk -v m="$rss_max" -v l="$limit" 'BEGIN { print (m <= l ? "met" : "**missed**") }')
echo "## Update download and verification"
echo
echo "A 200 MiB archive from a local HTTP server: the updater's download with its signature" \
  "check, beside \`curl -o file\` followed by \`minisign -Vm file\` in the same run." \
  "Medians of $runs runs, spread min..max. Target ≤ 1.0× (aim 0.8×); peak memory ≤ archive + 64 MiB."
echo
echo "| measure | median | ratio |"
echo "|---|---|---|"
echo "| \`curl -o\` + \`minisign -Vm\` | ${base_med} s ($(spread "${base_times[@]}")) | 1.00× |"
echo "| updater download + verification | ${our_med} s ($(spread "${our_times[@]}")) | ${ratio}× (${target}) |"
echo "| peak memory of the download (max of runs) | ${rss_max} MiB | limit ${limit} MiB (${peak}) |"
echo
