#!/usr/bin/env bash
# Builds the browser version into a folder of static files: the page, its script, the two
# WebAssembly builds of the production (plain and SIMD), and the production's assets as the
# native asset builder wrote them.
#
# Usage: scripts/web_build.sh BUILD_DIR ASSET_DIR SITE_DIR
set -euo pipefail
build=$1 assets=$2 site=$3
root=$(cd "$(dirname "$0")/.." && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export NODE_OPTIONS=${NODE_OPTIONS:---no-experimental-fetch}

libs=$("$root/scripts/web_libs.sh")
if [ ! -f "$build/CMakeCache.txt" ]; then
    emcmake cmake -S "$root/web" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRELLE_WEB_LIBS="$libs" >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}"

rm -rf "$site.partial" && mkdir -p "$site.partial"
cp "$root/web/index.html" "$root/web/ondrelle.js" "$root/web/audio_worklet.js" "$site.partial/"
for flavour in plain simd; do
    cp "$build/ondrelle_$flavour.js" "$build/ondrelle_$flavour.wasm" "$site.partial/"
done
cp "$assets/ondrel.dat" "$assets/ondrel.mo3" "$site.partial/"
rm -rf "$site" && mv "$site.partial" "$site"

total=0
for f in index.html ondrelle.js audio_worklet.js ondrelle_simd.js ondrelle_simd.wasm ondrel.dat ondrel.mo3; do
    total=$((total + $(gzip -9c "$site/$f" | wc -c)))
done
echo "web: $site ($((total / 1024)) KB to load with SIMD, gzip -9)"
