#!/usr/bin/env bash
# Installation of a 200 MiB update archive beside `tar xzf` of the same
# archive, on the same file system. Prints a markdown section: the median of
# RUNS runs of each and the ratio (target: installation within 1.1x of tar).
# Usage: bench/updater_install/run.sh [RUNS]   (default 5; at least 3)
# The installation flushes its new tree to the disk before swapping it in
# (tar does not); the tar line with "+ sync" shows that cost on the baseline.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
[ "$runs" -ge 3 ] || runs=3
bin="${VQ_INSTALL_BENCH:-build/bench/bench/updater_install/updater_install_bench}"
if [ ! -x "$bin" ]; then
  cmake --preset bench >/dev/null
  cmake --build build/bench --target updater_install_bench -j2
fi

data="${TMPDIR:-/tmp}/velquin-install-bench"
archive="$data/velquin-200MiB.tar.gz"
if [ ! -f "$archive" ]; then
  # ~265 MiB of base64 text in 420 files across 20 directories, which gzip
  # packs to about 200 MiB: partly compressible, like a real application.
  rm -rf "$data" && mkdir -p "$data/src/velquin"
  echo app.velquin.desktop > "$data/src/velquin/.velquin-app-dir"
  for d in $(seq 0 19); do
    mkdir -p "$data/src/velquin/lib$d"
    for f in $(seq 0 20); do
      head -c 491520 /dev/urandom | base64 -w 76 > "$data/src/velquin/lib$d/part$f.dat"
    done
  done
  tar -C "$data/src" -czf "$archive" velquin
  rm -rf "$data/src"
fi
packed_mib=$(du -m "$archive" | cut -f1)
unpacked_mib=$(gzip -l "$archive" | awk 'NR==2 {printf "%d", $2/1048576}')

# Warm-up: the archive in the page cache, as tar and the installer both
# read it again each run.
cat "$archive" > /dev/null
work="$data/work"
median() { sort -n | awk '{v[NR]=$1} END {m=int((NR+1)/2); print v[m]}'; }
now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

tar_times=() tar_sync_times=() install_times=()
for i in $(seq 1 "$runs"); do
  rm -rf "$work" && mkdir -p "$work/tar" && sync
  start=$(now); tar -C "$work/tar" -xzf "$archive"; end=$(now)
  tar_times+=("$(minus "$end" "$start")")
  sync; end2=$(now)
  tar_sync_times+=("$(minus "$end2" "$start")")

  rm -rf "$work" && mkdir -p "$work/apps/velquin" "$work/tmp"
  echo app.velquin.desktop > "$work/apps/velquin/.velquin-app-dir"
  sync
  install_times+=("$("$bin" "$archive" "$work/apps/velquin" "$work/tmp")")
done
rm -rf "$work"

tar_median=$(printf '%s\n' "${tar_times[@]}" | median)
tar_sync_median=$(printf '%s\n' "${tar_sync_times[@]}" | median)
install_median=$(printf '%s\n' "${install_times[@]}" | median)
spread() { printf '%s\n' "$@" | sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s..%s s", lo, hi}'; }
ratio_install=$(ratio "$install_median" "$tar_median")
target=$(awk -v r="$ratio_install" 'BEGIN { print (r <= 1.1 ? "met" : "**missed**") }')
echo "## Update installation"
echo
echo "The installation of a ${packed_mib} MiB update archive (${unpacked_mib} MiB unpacked, 420" \
  "files) beside \`tar xzf\` of the same archive on the same file system, in the same run." \
  "Medians of $runs runs, spread min..max. Target ≤ 1.1× \`tar xzf\`. The installation" \
  "flushes its new tree to the disk before swapping it in and tar does not: the" \
  "\`tar xzf\` + \`sync\` line shows that cost on the baseline."
echo
echo "| measure | median | ratio |"
echo "|---|---|---|"
printf '| `tar xzf` | %.3f s (%s) | 1.00× |\n' "$tar_median" "$(spread "${tar_times[@]}")"
printf '| `tar xzf` + `sync` | %.3f s (%s) | %s× |\n' "$tar_sync_median" \
  "$(spread "${tar_sync_times[@]}")" "$(ratio "$tar_sync_median" "$tar_median")"
printf '| installation | %.3f s (%s) | %s× (%s); %s× of `tar xzf` + `sync` |\n' \
  "$install_median" "$(spread "${install_times[@]}")" "$ratio_install" "$target" \
  "$(ratio "$install_median" "$tar_sync_median")"
echo
