#!/usr/bin/env bash
# Runs trellic-loopback-perf and the peer stack's ddsperf for the same sizes,
# each pair of processes on loopback inside a fresh network namespace, and
# prints the figures side by side with their ratio (trellic / peer).
#
#   bench/interop/compare.sh [SECONDS]     after scripts/build release
#
# Latency: 64-byte samples, round trip median and 99th percentile (lower is
# better). Streams, reliable: 100,000 samples of 1 KiB and 10,000 of 64 KiB
# from ours (every one checked to arrive once and in order), SECONDS of
# ddsperf's; both as whole-run averages: samples/s and MB/s (higher is
# better), and the processor time of both processes per sample received
# (lower is better).
#
# Busy machine: the round trip again with both processes held (taskset) to
# the last two of the cores this script may use, first alone there, then
# beside two busy processes held to the same two cores. Reader processor
# time, in percent of one core over the reader's life: a 200-byte stream
# paced at 10 kHz for SECONDS, and a reader with nothing to read for SECONDS,
# over its whole life and once started (SECONDS from 2 s after its start).
# TRELLIC_PERF names another build's trellic-loopback-perf, to compare two
# builds with the same script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${TRELLIC_COMPARE_IN_NETNS:-} ]]; then
  TRELLIC_COMPARE_IN_NETNS=1 exec "$root/scripts/netns-run" "$0" "$@"
fi
seconds=${1:-5}
ours=${TRELLIC_PERF:-$root/build/release/bench/interop/trellic-loopback-perf}
[[ -x $ours ]] || { echo "compare: build the release tree first (scripts/build release)" >&2; exit 1; }
command -v ddsperf >/dev/null || { echo "compare: ddsperf is missing (scripts/setup installs cyclonedds-tools)" >&2; exit 1; }
export CYCLONEDDS_URI=file://$root/tools/interop/peer/loopback.xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%U %S'

# field NAME LINE: the value of NAME=VALUE in a line of trellic-loopback-perf.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
# cpu FILE: user + system seconds that bash's time wrote there.
cpu() { awk 'END { print $1 + $2 }' "$1"; }
per_sample_us() { awk -v c="$1" -v n="$2" 'BEGIN { if (n + 0 == 0) print "-"; else printf "%.2f", c / n * 1e6 }'; }

# trellic_latency [CMD...]: the ping's line; CMD (taskset, say) runs both
# processes.
trellic_latency() {
  "$@" "$ours" pong $((seconds + 20)) &
  local pong=$!
  "$@" "$ours" ping 64 "$seconds" >"$work/ping"
  wait "$pong"
  cat "$work/ping"
}

# trellic_stream SIZE COUNT: the reader's line, with cpu_s replaced by the
# processor time of both processes.
trellic_stream() {
  "$ours" sub 120 >"$work/sub" &
  local sub=$!
  "$ours" pub "$1" "$2" >"$work/pub" || echo "compare: the trellic stream of $1 B did not complete" >&2
  wait "$sub" || echo "compare: the trellic reader of $1 B saw samples missing or out of order" >&2
  local line pub_cpu
  line=$(cat "$work/sub")
  pub_cpu=$(field cpu_s "$(cat "$work/pub")")
  echo "${line/ cpu_s=/ cpu_s=$(add "${pub_cpu:-0}" 0)+}"
}

# ddsperf prints a statistics line per second; the peer's whole-run average
# is taken over the full seconds of its stream (the first and last, partial,
# are left out on both ends of the count and the time).
peer_latency() {
  "$@" ddsperf -D $((seconds + 2)) pong >/dev/null &
  local pong=$!
  "$@" ddsperf -D "$seconds" ping size 64 >"$work/dping"
  wait "$pong" || true
  grep ' 50% ' "$work/dping" | tail -n 1
}

# peer_stream SIZE: "samples_per_s MB_per_s samples cpu_seconds lost".
peer_stream() {
  { time ddsperf -D $((seconds + 2)) sub >"$work/dsub"; } 2>"$work/dsub_cpu" &
  local sub=$!
  { time ddsperf -D "$seconds" pub size "$1" >/dev/null; } 2>"$work/dpub_cpu"
  wait "$sub" || true
  peer_sub_figures "$1" "$(add "$(cpu "$work/dsub_cpu")" "$(cpu "$work/dpub_cpu")")" "$work/dsub"
}

# peer_sub_figures SIZE CPU FILE: peer_stream's line for the reader whose
# ddsperf output is FILE, with CPU as its processor time.
peer_sub_figures() {
  awk -v size="$1" -v cpu="$2" '
    $0 ~ " size " size " total " {
      for (i = 1; i <= NF; i++) {
        if ($i == "total") total = $(i + 1)
        if ($i == "delta" && !d) { delta = $(i + 1); d = 1 }
        if ($i == "lost" && !l) { lost = $(i + 1); l = 1 }
      }
      d = 0; l = 0
      if (delta + 0 == 0) next
      n++; t[n] = $2 + 0; tot[n] = total + 0; all = total + 0; lost_sum = lost + 0
    }
    END {
      if (n < 3) { print "0 0 " all " " cpu " " lost_sum; exit }
      rate = (tot[n - 1] - tot[1]) / (t[n - 1] - t[1])
      printf "%.0f %.2f %d %.3f %d\n", rate, rate * size / 1e6, all, cpu, lost_sum
    }' "$3"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0 || a == "-") print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-30s %14s %14s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }

printf '%-30s %14s %14s %8s\n' "measure" "trellic" "peer" "ratio"

# latency_rows LABEL [CMD...]: the round trip of both stacks, each run by CMD.
latency_rows() {
  local label=$1 line peer
  shift
  line=$(trellic_latency "$@")
  peer=$(peer_latency "$@")
  row "64 B round trip${label} median us" "$(field median_us "$line")" "$(sed -n 's/.* 50% \([0-9.]*\)us.*/\1/p' <<<"$peer")"
  row "64 B round trip${label} p99 us" "$(field p99_us "$line")" "$(sed -n 's/.* 99% \([0-9.]*\)us.*/\1/p' <<<"$peer")"
}

latency_rows ""

for stream in "1024 100000" "65536 10000"; do
  read -r size count <<<"$stream"
  line=$(trellic_stream "$size" "$count")
  read -r peer_rate peer_mbps peer_samples peer_cpu peer_lost <<<"$(peer_stream "$size")"
  samples=$(field samples "$line")
  cpu_both=$(field cpu_s "$line")
  cpu_both=$(awk -v e="$cpu_both" 'BEGIN { split(e, p, "+"); print p[1] + p[2] }')
  row "$size B samples/s" "$(field samples_per_s "$line")" "$peer_rate"
  row "$size B MB/s" "$(field MB_per_s "$line")" "$peer_mbps"
  row "$size B cpu us/sample" "$(per_sample_us "$cpu_both" "$samples")" "$(per_sample_us "$peer_cpu" "$peer_samples")"
  row "$size B missing/lost" "$(( $(field missing "$line") + $(field out_of_order "$line") ))" "$peer_lost"
done

# The busy machine: the round trip held to two cores, alone and beside two
# busy processes held to the same cores; those are stopped by their ids.
# allowed_cpus: the ids of the cores this process may run on, one a line.
allowed_cpus() {
  local range
  for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , ' '); do
    seq "${range%-*}" "${range#*-}"
  done
}
mapfile -t cpus < <(allowed_cpus)
held_cores="${cpus[-2]},${cpus[-1]}"
latency_rows ", 2 cores" taskset -c "$held_cores"
busy=()
for _ in 1 2; do
  taskset -c "$held_cores" bash -c 'while :; do :; done' &
  busy+=($!)
done
latency_rows ", 2 busy cores" taskset -c "$held_cores"
kill "${busy[@]}"
wait "${busy[@]}" 2>/dev/null || true

# busy_percent FILE: the processor time bash's time wrote there (TIMEFORMAT
# '%R %U %S'), in percent of one core over the real time.
busy_percent() { awk 'END { if ($1 + 0 == 0) print "-"; else printf "%.2f", ($2 + $3) / $1 * 100 }' "$1"; }

# A reader's own processor time: a 200-byte stream at 10 kHz, then nothing.
TIMEFORMAT='%R %U %S'
paced=$((seconds * 10000))
{ time "$ours" sub $((seconds + 30)) >/dev/null; } 2>"$work/paced_sub" &
sub=$!
"$ours" pub 200 "$paced" 10000 >/dev/null || echo "compare: the trellic 10 kHz stream did not complete" >&2
wait "$sub" || echo "compare: the trellic 10 kHz reader saw samples missing or out of order" >&2
{ time ddsperf -D $((seconds + 2)) sub >/dev/null; } 2>"$work/dpaced_sub" &
sub=$!
ddsperf -D "$seconds" pub 10kHz size 200 >/dev/null
wait "$sub" || true
row "200 B at 10 kHz reader cpu %" "$(busy_percent "$work/paced_sub")" "$(busy_percent "$work/dpaced_sub")"

{ time "$ours" sub "$seconds" >/dev/null; } 2>"$work/idle_sub" || true
{ time ddsperf -D "$seconds" sub >/dev/null; } 2>"$work/didle_sub" || true
row "idle reader cpu %" "$(busy_percent "$work/idle_sub")" "$(busy_percent "$work/didle_sub")"

# run_ns PID: the time all threads of the process have run so far, in
# nanoseconds (the scheduler's own count).
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
now_ns() { date +%s%N; }
# steady_percent CMD...: the processor time of CMD's process over SECONDS
# that start 2 s after it, in percent of one core: the idle reader without
# its start-up and discovery, which the row above counts over a short life.
steady_percent() {
  "$@" >/dev/null &
  local pid=$! ran0 ran1 t0 t1
  sleep 2
  ran0=$(run_ns "$pid") t0=$(now_ns)
  sleep "$seconds"
  ran1=$(run_ns "$pid") t1=$(now_ns)
  wait "$pid" || true
  awk -v r="$((ran1 - ran0))" -v t="$((t1 - t0))" 'BEGIN { if (t + 0 == 0) print "-"; else printf "%.2f", r / t * 100 }'
}
row "idle reader cpu %, started" "$(steady_percent "$ours" sub $((seconds + 3)))" \
  "$(steady_percent ddsperf -D $((seconds + 3)) sub)"

# Four readers of one writer's 1 KiB stream, each reader a process of its
# own: the rate each reader saw (the mean of the four) and the processor
# time of all five processes per sample delivered to a reader.
readers=4
subs=()
for r in $(seq "$readers"); do
  "$ours" sub 120 >"$work/sub_of_$r" &
  subs+=($!)
done
"$ours" pub 1024 100000 0 "$readers" >"$work/pub_of_readers" || echo "compare: the 4-reader stream did not complete" >&2
for sub in "${subs[@]}"; do
  wait "$sub" || echo "compare: a trellic reader of the 4-reader stream saw samples missing or out of order" >&2
done
ours_rate=0 ours_delivered=0
ours_cpu=$(field cpu_s "$(cat "$work/pub_of_readers")")
for r in $(seq "$readers"); do
  line=$(cat "$work/sub_of_$r")
  ours_rate=$(add "$ours_rate" "$(field samples_per_s "$line")")
  ours_delivered=$(add "$ours_delivered" "$(field samples "$line")")
  ours_cpu=$(add "${ours_cpu:-0}" "$(field cpu_s "$line")")
done
TIMEFORMAT='%U %S'
subs=()
for r in $(seq "$readers"); do
  { time ddsperf -D $((seconds + 2)) sub >"$work/dsub_of_$r"; } 2>"$work/dsub_cpu_of_$r" &
  subs+=($!)
done
{ time ddsperf -D "$seconds" pub size 1024 >/dev/null; } 2>"$work/dpub_cpu_of_readers"
for sub in "${subs[@]}"; do wait "$sub" || true; done
peer_rate_sum=0 peer_delivered=0
peer_cpu=$(cpu "$work/dpub_cpu_of_readers")
for r in $(seq "$readers"); do
  read -r rate _ delivered cpu_of_sub _ <<<"$(peer_sub_figures 1024 "$(cpu "$work/dsub_cpu_of_$r")" "$work/dsub_of_$r")"
  peer_rate_sum=$(add "$peer_rate_sum" "$rate")
  peer_delivered=$(add "$peer_delivered" "$delivered")
  peer_cpu=$(add "$peer_cpu" "$cpu_of_sub")
done
mean() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.0f", s / n }'; }
row "1024 B, 4 readers, per-reader/s" "$(mean "$ours_rate" "$readers")" "$(mean "$peer_rate_sum" "$readers")"
row "1024 B, 4 readers, cpu us/sample" "$(per_sample_us "$ours_cpu" "$ours_delivered")" \
  "$(per_sample_us "$peer_cpu" "$peer_delivered")"
