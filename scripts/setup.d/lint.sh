#!/usr/bin/env bash
# Installs the pinned Rust grammar that trellic-lint's parser is built from
# into a fixed directory; crates/lint compiles its src/parser.c and
# src/scanner.c. Quick when the pinned version is already there.
set -euo pipefail
version=0.23.2
dest=/opt/trellic/tree-sitter-rust-$version
package="$dest/node_modules/tree-sitter-rust"
if [[ -f $package/src/parser.c && -f $package/src/scanner.c ]] &&
   grep -q "\"version\": \"$version\"" "$package/package.json"; then
  exit 0
fi
"$(dirname "$0")/ensure-npm"
mkdir -p "$dest"
cd "$dest"
# Only the grammar's C sources are used: skip the install scripts that would
# build its node bindings.
npm install --no-save --no-package-lock --ignore-scripts --no-audit --no-fund \
  "tree-sitter-rust@$version" >/dev/null
test -f "$package/src/parser.c"
