#!/usr/bin/env bash
# Installs the node modules of the dashboard's browser test, pinned, into a
# fixed directory outside the work tree. No browser is downloaded: the test
# drives the system's chromium.
set -euo pipefail
dir=/opt/trellic-dashboard-test
# The newest release that still runs on Debian 12's Node.js 18.
playwright_core=1.60.0
d3=7.9.2

installed() {
  [[ -f $dir/node_modules/playwright-core/package.json && -f $dir/node_modules/d3/dist/d3.min.js ]] &&
    grep -q "\"version\": \"$playwright_core\"" "$dir/node_modules/playwright-core/package.json" &&
    grep -q "\"version\": \"$d3\"" "$dir/node_modules/d3/package.json"
}
installed && exit 0

"$(dirname "$0")/ensure-npm"

mkdir -p "$dir"
cd "$dir"
[[ -f package.json ]] || echo '{"name":"trellic-dashboard-test","private":true}' >package.json
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent --save-exact \
  "playwright-core@$playwright_core" "d3@$d3"
installed
