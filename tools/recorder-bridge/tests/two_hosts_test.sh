#!/usr/bin/env bash
# two_hosts_test.sh BRIDGE REPLAY MAKE_SAMPLE_RECORDING NETNS_RUN
#
# The recorder bridge on one host and trellic-replay --inject on another, the
# two joined by a veth link: once without a default route, once with one. The
# bridge must record every injected frame but the lead-ins (a best-effort
# writer may send those before it has matched the bridge's readers).
#
# Both hosts are network namespaces this script makes: it re-runs itself
# through NETNS_RUN (host A), which also ends the link and every address and
# route on it when the script ends, and starts host B below it. Nothing here
# touches the namespace it was started in.
set -euo pipefail

if [[ "${TWO_HOSTS_TEST_IN_OWN_NETNS:-}" != 1 ]]; then
  TWO_HOSTS_TEST_IN_OWN_NETNS=1 exec "$4" "$0" "$@"
fi
bridge_bin=$1 replay_bin=$2 make_recording=$3
source "$(dirname "$0")/bridge_steps.sh"

fail() {
  echo "two_hosts_test: $*" >&2
  exit 1
}
own_netns=$(readlink /proc/self/ns/net)
[[ "$own_netns" != "$(readlink /proc/1/ns/net 2>/dev/null || true)" ]] || fail "not inside a namespace of its own"

work=$(mktemp -d)
host_b=""
bridge=""
cleanup() {
  local pid
  for pid in $bridge $host_b; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Host B: a namespace held open by a sleeping process; the veth end in it goes
# away with it.
unshare --net -- sleep 300 &
host_b=$!
for _ in $(seq 100); do
  b_netns=$(readlink "/proc/$host_b/ns/net" 2>/dev/null || true)
  [[ -n "$b_netns" && "$b_netns" != "$own_netns" ]] && break
  sleep 0.05
done
[[ "$(readlink "/proc/$host_b/ns/net")" != "$own_netns" ]] || fail "host B has no namespace of its own"
on_b() { nsenter --net="/proc/$host_b/ns/net" -- "$@"; }

# Addresses from a documentation range other than 192.0.2.0/24, so that the
# route probe towards 192.0.2.1 finds no route unless a default one is added.
ip link add veth-a type veth peer name veth-b netns "$host_b"
ip addr add 198.51.100.1/24 dev veth-a
ip link set veth-a up multicast on
ip route replace 224.0.0.0/4 dev veth-a
on_b ip link set lo up
on_b ip addr add 198.51.100.2/24 dev veth-b
on_b ip link set veth-b up multicast on
on_b ip route add 224.0.0.0/4 dev veth-b

"$make_recording" "$work/published.trlcrec" 50
topics=(--topic chatter:std_msgs::msg::String --topic odom:nav_msgs::msg::Odometry
        --topic camera:sensor_msgs::msg::Image)

frames_of "$work/published.trlcrec" >"$work/published.frames"
expected=$(wc -l <"$work/published.frames")

# One run on a domain: the bridge records on host A, the replay injects from
# host B; every wait is bounded.
run_case() {
  local name=$1 domain=$2
  local captured="$work/$domain.trlcrec" out="$work/$domain.bridge.out"
  "$bridge_bin" --out "$captured" --domain "$domain" "${topics[@]}" --duration 60s >"$out" 2>&1 &
  bridge=$!
  await_recording "$out" || fail "$name: the bridge did not start: $(cat "$out")"

  on_b timeout 60 "$replay_bin" replay "$work/published.trlcrec" --inject --inject-domain "$domain" \
    --time-scale 1 >"$work/$domain.replay.out" 2>&1 || fail "$name: replay failed: $(cat "$work/$domain.replay.out")"

  await_frames "$captured" "$expected" || true  # what is missing is named below
  interrupt_bridge "$bridge" || fail "$name: the bridge did not end on SIGINT"
  wait "$bridge" || fail "$name: the bridge failed: $(cat "$out")"
  bridge=""

  [[ -s "$captured" ]] || fail "$name: nothing recorded of $expected frames"
  frames_of "$captured" >"$work/$domain.frames"
  diff "$work/published.frames" "$work/$domain.frames" >"$work/$domain.diff" ||
    fail "$name: recorded $(wc -l <"$work/$domain.frames") of $expected frames: $(head -20 "$work/$domain.diff")"
  echo "$name: recorded $expected of $expected frames"
}

run_case "without a default route" 3
ip route add default via 198.51.100.2 dev veth-a
on_b ip route add default via 198.51.100.1 dev veth-b
run_case "with a default route" 4
