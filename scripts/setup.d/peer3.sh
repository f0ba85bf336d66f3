#!/usr/bin/env bash
# Installs the pinned third interoperability peer (tools/interop/peer3) into a
# fixed directory: a registry package that ships that stack's native
# libraries, which our peer program loads at run time. Quick when the pinned
# version is already there.
set -euo pipefail
version=1.5.0
dest=/opt/trellic/rticonnextdds-connector-$version
package="$dest/node_modules/rticonnextdds-connector"
if [[ -d $package/rticonnextdds-connector/lib ]] &&
   grep -q "\"version\": \"$version\"" "$package/package.json"; then
  exit 0
fi
"$(dirname "$0")/ensure-npm"
mkdir -p "$dest"
cd "$dest"
# Only the native libraries are used: skip the install scripts of its
# JavaScript dependencies.
npm install --no-save --no-package-lock --ignore-scripts --no-audit --no-fund \
  "rticonnextdds-connector@$version" >/dev/null
test -d "$package/rticonnextdds-connector/lib"
