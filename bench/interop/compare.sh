#!/usr/bin/env bash
# Runs trellic-loopback-perf and the peer stack's ddsperf for the same sizes in
# one run, each pair of processes on loopback inside a fresh network namespace,
# and prints the figures side by side with their ratio (trellic / peer).
#
#   bench/interop/compare.sh [SECONDS]     after scripts/build release
#
# Latency: 64-byte samples, round trip median and 99th percentile (lower is
# better). Throughput: 1 KiB and 64 KiB samples, reliable, samples/s and MB/s
# (higher is better) with the samples lost.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${TRELLIC_COMPARE_IN_NETNS:-} ]]; then
  TRELLIC_COMPARE_IN_NETNS=1 exec "$root/scripts/netns-run" "$0" "$@"
fi
seconds=${1:-5}
ours=$root/build/release/bench/interop/trellic-loopback-perf
[[ -x $ours ]] || { echo "compare: build the release tree first (scripts/build release)" >&2; exit 1; }
command -v ddsperf >/dev/null || { echo "compare: ddsperf is missing (scripts/setup installs cyclonedds-tools)" >&2; exit 1; }
export CYCLONEDDS_URI=file://$root/tools/interop/peer/loopback.xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# field NAME LINE: the value of NAME=VALUE in a line of trellic-loopback-perf.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

trellic_latency() {
  "$ours" pong $((seconds + 20)) &
  local pong=$!
  "$ours" ping 64 "$seconds" >"$work/ping"
  wait "$pong"
  cat "$work/ping"
}

trellic_throughput() {
  "$ours" sub "$seconds" >"$work/sub" &
  local sub=$!
  "$ours" pub "$1" "$seconds"
  wait "$sub"
  cat "$work/sub"
}

# ddsperf prints a statistics line per second; the last full second counts.
peer_latency() {
  ddsperf -D $((seconds + 2)) pong >/dev/null &
  local pong=$!
  ddsperf -D "$seconds" ping size 64 >"$work/dping"
  wait "$pong" || true
  grep ' 50% ' "$work/dping" | tail -n 1
}

peer_throughput() {
  ddsperf -D $((seconds + 2)) sub >"$work/dsub" &
  local sub=$!
  ddsperf -D "$seconds" pub size "$1" >/dev/null
  wait "$sub" || true
  grep "size $1 total" "$work/dsub" | grep -v ' rate 0\.' | tail -n 2 | head -n 1
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-28s %14s %14s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }

printf '%-28s %14s %14s %8s\n' "measure" "trellic" "peer" "ratio"

line=$(trellic_latency)
peer=$(peer_latency)
row "64 B round trip median us" "$(field median_us "$line")" "$(sed -n 's/.* 50% \([0-9.]*\)us.*/\1/p' <<<"$peer")"
row "64 B round trip p99 us" "$(field p99_us "$line")" "$(sed -n 's/.* 99% \([0-9.]*\)us.*/\1/p' <<<"$peer")"

for size in 1024 65536; do
  line=$(trellic_throughput "$size")
  peer=$(peer_throughput "$size")
  # ddsperf: "... size S total N lost L delta D lost L rate R kS/s M Mb/s ..."
  peer_rate=$(awk '{for (i = 1; i <= NF; i++) if ($i == "rate") { print $(i + 1) * 1000; exit }}' <<<"$peer")
  peer_mbps=$(awk '{for (i = 1; i <= NF; i++) if ($i == "kS/s") { print $(i + 1) / 8; exit }}' <<<"$peer")
  peer_lost=$(awk '{for (i = 1; i <= NF; i++) if ($i == "lost") { print $(i + 1); exit }}' <<<"$peer")
  row "$size B samples/s" "$(field samples_per_s "$line")" "$peer_rate"
  row "$size B MB/s" "$(field MB_per_s "$line")" "$peer_mbps"
  row "$size B lost" "$(field lost "$line")" "$peer_lost"
done
