#!/usr/bin/env bash
# full_disk_test.sh BRIDGE REPLAY MAKE_SAMPLE_RECORDING NETNS_RUN
#
# The recorder bridge records onto a disk that fills up (a 300 KiB tmpfs)
# while trellic-replay --inject publishes far more than that: the bridge says
# the failure once, not once per sample, names in its summary how many
# samples it cost (within dropped=), ends with
# status 1, and the frames that reached the disk form a readable recording.
#
# The test re-runs itself through NETNS_RUN in a mount namespace of its own,
# so the tmpfs goes with it.
set -euo pipefail

if [[ "${FULL_DISK_TEST_IN_OWN_NAMESPACES:-}" != 1 ]]; then
  FULL_DISK_TEST_IN_OWN_NAMESPACES=1 exec "$4" unshare --mount --propagation private -- "$0" "$@"
fi
bridge_bin=$1 replay_bin=$2 make_recording=$3
source "$(dirname "$0")/bridge_steps.sh"

fail() {
  echo "full_disk_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
bridge=""
cleanup() {
  if [[ -n "$bridge" ]]; then
    kill -KILL "$bridge" 2>/dev/null || true
    wait "$bridge" 2>/dev/null || true
  fi
  umount "$work/disk" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/disk"
mount -t tmpfs -o size=300k tmpfs "$work/disk"

"$make_recording" "$work/published.trlcrec" 3000
topics=(--topic chatter:std_msgs::msg::String --topic odom:nav_msgs::msg::Odometry
        --topic camera:sensor_msgs::msg::Image)
captured="$work/disk/captured.trlcrec" bridge_out="$work/bridge.out" bridge_err="$work/bridge.err"
"$bridge_bin" --out "$captured" --domain 7 "${topics[@]}" --duration 60s >"$bridge_out" 2>"$bridge_err" &
bridge=$!
await_recording "$bridge_out" || fail "the bridge did not start: $(cat "$bridge_out" "$bridge_err")"

timeout 60 "$replay_bin" replay "$work/published.trlcrec" --inject --inject-domain 7 --time-scale 10 \
  >"$work/replay.out" 2>&1 || fail "replay failed: $(cat "$work/replay.out")"

interrupt_bridge "$bridge" || fail "the bridge did not end on SIGINT"
status=0
wait "$bridge" || status=$?
bridge=""
((status == 1)) || fail "the bridge ended with status $status: $(cat "$bridge_out" "$bridge_err")"

errors=$(grep -c '^session error: ' "$bridge_err" || true)
((errors == 1)) || fail "$errors session error lines, not one: $(head -5 "$bridge_err")"
grep -qx 'session error: writer: io: No space left on device' "$bridge_err" ||
  fail "the disk being full was not said: $(cat "$bridge_err")"
dropped=$(sed -n 's/^recorder-bridge done: samples=[0-9]* dropped=\([0-9]*\) .*/\1/p' "$bridge_out")
[[ -n "$dropped" ]] && ((dropped > 0)) || fail "no samples dropped on a full disk: $(cat "$bridge_out")"
# What the readers lost (none here, as a rule) is dropped too, without being the disk's.
lost=$(sed -n 's/^recorder-bridge: \([0-9]*\) samples lost to: writer: io: No space left on device$/\1/p' "$bridge_err")
[[ -n "$lost" ]] && ((lost > 0 && lost <= dropped)) ||
  fail "the summary does not name what the full disk cost of $dropped dropped: $(cat "$bridge_err")"
grep -qx "recorder-bridge: $dropped samples dropped, the recording is incomplete" "$bridge_err" ||
  fail "the summary does not call the recording incomplete: $(cat "$bridge_err")"

"$replay_bin" inspect "$captured" >"$work/inspect.out" 2>&1 ||
  fail "the recording on the full disk is not readable: $(cat "$work/inspect.out")"
recorded=$(sed -n 's/^frames *= \([0-9]*\)$/\1/p' "$work/inspect.out")
((recorded > 0)) || fail "nothing reached the disk: $(cat "$work/inspect.out")"
echo "full_disk_test: $recorded frames on the disk; $lost of $dropped dropped samples lost to it, said once"
