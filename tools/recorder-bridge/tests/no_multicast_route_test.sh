#!/usr/bin/env bash
# no_multicast_route_test.sh BRIDGE REPLAY MAKE_SAMPLE_RECORDING NETNS_RUN
#
# The recorder bridge and trellic-replay --inject on a host whose loopback is
# up but that has no route for multicast (224.0.0.0/4): both run without
# multicast, each saying so once on standard error, find each other by
# unicast, and the bridge records every injected frame but the lead-ins (a
# best-effort writer may send those before it has matched the bridge's
# readers).
#
# The host is a network namespace of this script's own: it re-runs itself
# through NETNS_RUN and takes the multicast route away there.
set -euo pipefail

if [[ "${NO_MULTICAST_ROUTE_TEST_IN_OWN_NETNS:-}" != 1 ]]; then
  NO_MULTICAST_ROUTE_TEST_IN_OWN_NETNS=1 exec "$4" "$0" "$@"
fi
bridge_bin=$1 replay_bin=$2 make_recording=$3
source "$(dirname "$0")/bridge_steps.sh"

fail() {
  echo "no_multicast_route_test: $*" >&2
  exit 1
}
[[ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net 2>/dev/null || true)" ]] ||
  fail "not inside a namespace of its own"

work=$(mktemp -d)
bridge=""
cleanup() {
  if [[ -n "$bridge" ]]; then
    kill -KILL "$bridge" 2>/dev/null || true
    wait "$bridge" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

ip route del 224.0.0.0/4 dev lo 2>/dev/null || true
[[ -z "$(ip route show 224.0.0.0/4)" ]] || fail "the multicast route is still there"

"$make_recording" "$work/published.trlcrec" 50
topics=(--topic chatter:std_msgs::msg::String --topic odom:nav_msgs::msg::Odometry
        --topic camera:sensor_msgs::msg::Image)
frames_of "$work/published.trlcrec" >"$work/published.frames"
expected=$(wc -l <"$work/published.frames")

captured="$work/captured.trlcrec" bridge_out="$work/bridge.out" replay_out="$work/replay.out"
"$bridge_bin" --out "$captured" --domain 5 "${topics[@]}" --duration 60s >"$bridge_out" 2>&1 &
bridge=$!
await_recording "$bridge_out" || fail "the bridge did not start: $(cat "$bridge_out")"

timeout 60 "$replay_bin" replay "$work/published.trlcrec" --inject --inject-domain 5 --time-scale 1 \
  >"$replay_out" 2>&1 || fail "replay failed: $(cat "$replay_out")"

await_frames "$captured" "$expected" || true  # what is missing is named below
interrupt_bridge "$bridge" || fail "the bridge did not end on SIGINT"
wait "$bridge" || fail "the bridge failed: $(cat "$bridge_out")"
bridge=""

said='no route for multicast. Running without multicast'
for program in bridge replay; do
  out="$work/$program.out"
  count=$(grep -c "$said" "$out" || true)
  ((count == 1)) || fail "$program said $count times that it runs without multicast: $(cat "$out")"
  grep -q 'IP_ADD_MEMBERSHIP' "$out" || fail "$program did not name the call that failed: $(cat "$out")"
done
[[ -s "$captured" ]] || fail "nothing recorded of $expected frames"
frames_of "$captured" >"$work/captured.frames"
diff "$work/published.frames" "$work/captured.frames" >"$work/frames.diff" ||
  fail "recorded $(wc -l <"$work/captured.frames") of $expected frames: $(head -20 "$work/frames.diff")"
echo "no_multicast_route_test: recorded $expected of $expected frames; each program said once that it runs without multicast"
