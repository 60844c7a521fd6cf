#!/usr/bin/env bash
# The browser version's tests: the WebAssembly core (plain and SIMD) under node draws the same
# frames as the desktop's capture for the same frame calls, its libopenmpt decodes the same
# music, and the page plays the whole production in headless Chromium (tests/web/web_test.py).
#
# Usage: scripts/web_test.sh NATIVE_BUILD WEB_BUILD SITE_DIR
set -euo pipefail
native=$(cd "$1" && pwd) web=$(cd "$2" && pwd) site=$(cd "$3" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export NODE_OPTIONS=${NODE_OPTIONS:---no-experimental-fetch}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
out="$web/test-output"
rm -rf "$out" && mkdir -p "$out"
passed=0 failed=0
verdict() {  # verdict OK WHAT
    if [ "$1" = 0 ]; then passed=$((passed + 1)); echo "ok:   $2"; else failed=$((failed + 1)); echo "FAIL: $2"; fi
}

# The desktop's frames and calls: every frame of the capture at 60 frames a second.
(cd "$site" && timeout -k 10 300 "$native/ondrelle-capture" --quiet --hash --rate 60) > "$out/capture.txt"
awk '{ split($4, p, ":"); printf "%s %s %d\n", p[1], p[2], int($2 * 1000 / 60) }' "$out/capture.txt" > "$out/calls.txt"
for flavour in plain simd; do
    start=$(date +%s%N)
    (cd "$site" && timeout -k 10 300 node "$web/replay_$flavour.js" "$out/calls.txt") > "$out/replay_$flavour.txt" || true
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    cmp -s "$out/replay_$flavour.txt" "$out/capture.txt"
    verdict $? "wasm $flavour: the $(wc -l < "$out/capture.txt") frames of the capture at 60 fps, hash for hash ($ms ms under node)"
done

# The same music: the first 30 seconds as decoded, byte for byte.
(cd "$site" && timeout -k 10 120 "$native/ondrelle-replay" --music 30 "$out/music_native.f32")
(cd "$site" && timeout -k 10 120 node "$web/replay_simd.js" --music 30 "$out/music_wasm.f32") || true
cmp -s "$out/music_native.f32" "$out/music_wasm.f32"
verdict $? "wasm libopenmpt: 30 s of the module decoded as on the desktop, sample for sample"

set +e
timeout -k 10 400 "$python" "$root/tests/web/web_test.py" "$site" "$native" "$out" | tee "$out/page.txt"
page=${PIPESTATUS[0]}
set -e
page_passed=$(sed -n 's/^web: \([0-9]*\) passed.*/\1/p' "$out/page.txt")
page_failed=$(sed -n 's/^web: [0-9]* passed, \([0-9]*\) failed.*/\1/p' "$out/page.txt")
passed=$((passed + ${page_passed:-0}))
failed=$((failed + ${page_failed:-0}))
[ "$page" = 0 ] || [ "${page_failed:-0}" != 0 ] || failed=$((failed + 1))
echo "web tests (output in $out):"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
