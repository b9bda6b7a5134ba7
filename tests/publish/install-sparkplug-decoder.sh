#!/bin/sh
# Installs the reference Sparkplug B decoder (npm package sparkplug-payload) into DIR of the build
# tree, once. It never fails: where node, npm or the registry is missing, DIR/missing.txt says
# why, and the tests that need the decoder skip, saying it.
#   install-sparkplug-decoder.sh DIR
dir=$1
mkdir -p "$dir"
rm -f "$dir/missing.txt"
[ -f "$dir/node_modules/sparkplug-payload/package.json" ] && exit 0
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "node or npm is not installed (scripts/setup installs Debian's nodejs and npm)" >"$dir/missing.txt"
    exit 0
fi
if ! timeout 300 npm install --prefix "$dir" --no-audit --no-fund --no-save sparkplug-payload \
    >"$dir/install.log" 2>&1; then
    echo "npm could not install sparkplug-payload from the registry (see $dir/install.log)" >"$dir/missing.txt"
fi
exit 0
