#!/usr/bin/env bash
# Compares the AES-GCM throughput of trellic-perf with `openssl speed -evp` on
# this machine, block size by block size, and prints both side by side with
# the ratio of each of trellic-perf's figures to openssl's (both seal from one
# buffer into another, or in place, and time the cipher alone).
#
#   bench/perf-aes/compare.sh [--suite 128|256] [--total BYTES] [--seconds N] [BLOCK ...]
#
# Builds nothing: it runs the release tree's trellic-perf (scripts/build
# release) and the `openssl` command line program (Debian package openssl).
# Defaults: suite 128, 1 GiB per block size, openssl 3 s per block size,
# blocks 1024 and 16384.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
perf=$root/build/release/tools/perf/trellic-perf

suite=128 total=1073741824 seconds=3 blocks=()
while (($#)); do
  case $1 in
    --suite) suite=${2:?--suite needs 128 or 256}; shift 2 ;;
    --total) total=${2:?--total needs a byte count}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) blocks+=("$1"); shift ;;
  esac
done
((${#blocks[@]})) || blocks=(1024 16384)
[[ $suite == 128 || $suite == 256 ]] || { echo "compare: --suite must be 128 or 256" >&2; exit 2; }

if [[ ! -x $perf ]]; then
  echo "compare: $perf is missing; run scripts/build release first" >&2
  exit 1
fi
if ! command -v openssl >/dev/null; then
  echo "compare: the openssl command is missing (Debian package openssl)" >&2
  exit 1
fi

"$perf" hw-info
echo "openssl: $(openssl version)"
printf '%-8s %16s %16s %16s %13s %13s\n' block "perf encrypt" "perf decrypt" "openssl speed" "encrypt/ossl" "decrypt/ossl"
for block in "${blocks[@]}"; do
  out=$("$perf" aes-gcm --suite "$suite" --bytes "$total" --block "$block")
  enc=$(awk '$1 == "encrypt:" { print $2 }' <<<"$out")
  dec=$(awk '$1 == "decrypt:" { print $2 }' <<<"$out")
  # The last line reads "AES-128-GCM  <thousands of bytes per second>k".
  ossl_k=$(openssl speed -evp "aes-$suite-gcm" -bytes "$block" -seconds "$seconds" 2>/dev/null |
           awk 'END { sub(/k$/, "", $2); print $2 }')
  ossl=$(awk -v k="$ossl_k" 'BEGIN { printf "%.2f", k * 1000 / 1048576 }')
  ratio() { awk -v a="$1" -v b="$ossl" 'BEGIN { printf "%.2fx", a / b }'; }
  printf '%-8s %10s MiB/s %10s MiB/s %10s MiB/s %13s %13s\n' "$block" "$enc" "$dec" "$ossl" \
    "$(ratio "$enc")" "$(ratio "$dec")"
done
