# The steps the recorder bridge's shell tests share: sourced after they set
# replay_bin. Every wait is bounded.

# Topic and payload length of every frame but the lead-ins (7 bytes, a length
# no other frame has), grouped by topic in recorded order.
frames_of() {
  "$replay_bin" dump "$1" | awk -F, 'NR > 1 && $5 != 7 { print $3 "," $5 }' | sort -s -t, -k1,1
}

# Waits, at most 20 s, until the bridge's output (file $1) says it records:
# its readers exist then (after up to 5 s of waiting for a peer).
await_recording() {
  for _ in $(seq 200); do
    grep -q '^recording' "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Waits, at most 15 s, until the recording $1 holds $2 frames.
await_frames() {
  local recorded=0
  for _ in $(seq 150); do
    # The last frame may be half written: the dump ends before it.
    [[ -s "$1" ]] && recorded=$( (frames_of "$1" 2>/dev/null || true) | wc -l)
    ((recorded >= $2)) && return 0
    sleep 0.1
  done
  return 1
}

# Sends the bridge (process $1) SIGINT and waits, at most 15 s, for its end;
# fails when it still runs.
interrupt_bridge() {
  kill -INT "$1"
  for _ in $(seq 150); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
