#!/usr/bin/env bash
# Feeds trellic-recorder-bridge one reliable stream at a time, from our writer
# (trellic-bridge-rate) and from the peer stack's keep-all publisher
# (ddsperf), inside a fresh network namespace, and prints the bridge's
# loss-free figures side by side with their ratio (trellic / peer).
#
#   bench/bridge/compare.sh [SECONDS] [RUNS]     after scripts/build release
#
# Sizes 100 B, 8 KiB and 64 KiB. Ours writes 500,000, 100,000 and 20,000
# samples as fast as the interface allows; the peer publishes for SECONDS
# (default 3). Both are measured alike from the recording: samples/s and MB/s
# between the bridge's first and last capture time, every sample checked to
# be there once and in order (the peer's from the first one the bridge saw),
# and the processor time of the publisher and the bridge together per sample
# recorded. Each figure is the median of RUNS runs (default 3). Recordings go
# to TMPDIR (default /tmp); TRELLIC_BRIDGE names another bridge binary to
# measure (e.g. an older build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${TRELLIC_BRIDGE_RATE_IN_NETNS:-} ]]; then
  TRELLIC_BRIDGE_RATE_IN_NETNS=1 exec "$root/scripts/netns-run" "$0" "$@"
fi
seconds=${1:-3}
runs=${2:-3}
bridge=${TRELLIC_BRIDGE:-$root/build/release/tools/recorder-bridge/trellic-recorder-bridge}
ours=$root/build/release/bench/bridge/trellic-bridge-rate
[[ -x $ours && -x $bridge ]] || { echo "compare: build the release tree first (scripts/build release)" >&2; exit 1; }
command -v ddsperf >/dev/null || { echo "compare: ddsperf is missing (scripts/setup installs it)" >&2; exit 1; }
export CYCLONEDDS_URI=file://$root/tools/interop/peer/loopback.xml
work=$(mktemp -d "${TMPDIR:-/tmp}/bridge-rate.XXXXXX")
trap 'rm -rf "$work"' EXIT
recording=$work/stream.trlcrec

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
# children_cpu: user + system seconds of the children this shell has reaped.
# The builtin must run in the shell whose children it counts, so it writes to
# a file instead of a command substitution.
children_cpu() {
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/times"
}
# wait_settled: until the recording has stopped growing for half a second
# (at most a minute), so that the bridge has taken what was sent.
wait_settled() {
  local last=-1 size steady=0
  for _ in $(seq 600); do
    size=$(stat -c %s "$recording" 2>/dev/null || echo 0)
    if [[ $size == "$last" ]]; then steady=$((steady + 1)); else steady=0; fi
    ((steady < 5)) || return 0
    last=$size
    sleep 0.1
  done
  echo "compare: the recording kept growing" >&2
}

# stream ours|peer SIZE: the check's line, with cpu_s= the processor time of
# the publisher and the bridge together. Runs in a subshell of its own (the
# caller's command substitution), whose only children are these.
stream() {
  local who=$1 size=$2 count topic bridge_pid
  case $size in 100) count=500000 ;; 8192) count=100000 ;; *) count=20000 ;; esac
  if [[ $who == ours ]]; then topic=bench/bridge:BenchSample; else topic=DDSPerfRDataKS:KeyedSeq; fi
  rm -f "$recording"
  "$bridge" --out "$recording" --topic "$topic" >"$work/bridge.out" 2>"$work/bridge.err" &
  bridge_pid=$!
  if [[ $who == ours ]]; then
    "$ours" pub "$size" "$count" "$recording" >"$work/pub" || echo "compare: our stream of $size B did not complete" >&2
  else
    ddsperf -k all -D "$seconds" pub size "$size" >/dev/null 2>&1 || true
  fi
  wait_settled
  kill -INT "$bridge_pid"
  wait "$bridge_pid" || echo "compare: the bridge reported samples it could not record" >&2
  local cpu line
  times >"$work/times"
  cpu=$(children_cpu)
  if [[ $who == ours ]]; then
    line=$("$ours" check "$recording" ours "$count") || echo "compare: our stream of $size B is not whole" >&2
  else
    line=$("$ours" check "$recording" peer) || echo "compare: the peer's stream of $size B is not whole" >&2
  fi
  echo "$line cpu_s=$cpu"
}

# median VALUES...: the middle one (the lower middle for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
per_sample_us() { awk -v c="$1" -v n="$2" 'BEGIN { if (n + 0 == 0) print "-"; else printf "%.2f", c / n * 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0 || a == "-") print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-28s %14s %14s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }

printf '%-28s %14s %14s %8s\n' "measure (median of $runs)" "trellic" "peer" "ratio"
for size in 100 8192 65536; do
  declare -A rate=() mbps=() cpu=() faults=()
  for who in ours peer; do
    rates=() mbs=() cpus=() bad=0
    for _ in $(seq "$runs"); do
      line=$(stream "$who" "$size")
      rates+=("$(field samples_per_s "$line")")
      mbs+=("$(field MB_per_s "$line")")
      cpus+=("$(per_sample_us "$(field cpu_s "$line")" "$(field samples "$line")")")
      # A run without figures (its stream broke off) counts as one fault.
      missing=$(field missing "$line")
      disordered=$(field out_of_order "$line")
      bad=$((bad + ${missing:-1} + ${disordered:-0}))
    done
    rate[$who]=$(median "${rates[@]}")
    mbps[$who]=$(median "${mbs[@]}")
    cpu[$who]=$(median "${cpus[@]}")
    faults[$who]=$bad
  done
  row "$size B samples/s" "${rate[ours]}" "${rate[peer]}"
  row "$size B MB/s" "${mbps[ours]}" "${mbps[peer]}"
  row "$size B cpu us/sample" "${cpu[ours]}" "${cpu[peer]}"
  row "$size B missing/out of order" "${faults[ours]}" "${faults[peer]}"
done
