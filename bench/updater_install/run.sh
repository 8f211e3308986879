#!/usr/bin/env bash
# Installation of a 200 MiB update archive beside `tar xzf` of the same
# archive, on the same file system. Prints the median of RUNS runs of each
# and the ratio (target: installation within 1.1x of tar).
# Usage: bench/updater_install/run.sh [RUNS]   (default 5; at least 3)
# The installation flushes its new tree to the disk before swapping it in
# (tar does not); the tar line with "+ sync" shows that cost on the baseline.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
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
echo "archive: $(du -m "$archive" | cut -f1) MiB compressed," \
  "$(gzip -l "$archive" | awk 'NR==2 {printf "%d", $2/1048576}') MiB unpacked"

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
printf 'tar xzf          median %.3f s  (runs: %s)\n' "$tar_median" "${tar_times[*]}"
printf 'tar xzf + sync   median %.3f s  (runs: %s)\n' "$tar_sync_median" "${tar_sync_times[*]}"
printf 'installation     median %.3f s  (runs: %s)\n' "$install_median" "${install_times[*]}"
echo "ratio installation / tar xzf:        $(ratio "$install_median" "$tar_median")x (target <= 1.10x)"
echo "ratio installation / tar xzf + sync: $(ratio "$install_median" "$tar_sync_median")x"
