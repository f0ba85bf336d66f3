#!/usr/bin/env bash
# The namespace that netns-run makes holds only loopback, up, with multicast
# and a route for 224.0.0.0/4.
set -euo pipefail
netns_run=$(dirname "$0")/../netns-run
links=$("$netns_run" ip -o link show)
[[ $(wc -l <<<"$links") -eq 1 && $links == *" lo: "*UP* && $links == *MULTICAST* ]] || { echo "bad links: $links"; exit 1; }
routes=$("$netns_run" ip route show table all)
grep -q '^224.0.0.0/4 dev lo' <<<"$routes" || { echo "no multicast route: $routes"; exit 1; }
echo "netns-run: isolated loopback namespace ok"
