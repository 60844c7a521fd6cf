#!/usr/bin/env bash
# The whole production under the sanitizer build, leak detection on: the tools make and inspect
# the assets, and the capture renders every frame with the program's own start-up and shutdown,
# writing sound, shots and a strip. With a release build given, its capture must draw the same
# frames and render the same sound: code whose result hangs on undefined behaviour tends to
# differ between the two.
#
# usage: production.sh SANITIZER_BUILD_DIR [RELEASE_BUILD_DIR]
set -u
build=$(cd "$1" && pwd)
release=${2:+$(cd "$2" && pwd)}
tool=$build/ondrelle-tool
capture=$build/ondrelle-capture
work=$build/production
export ASAN_OPTIONS=detect_leaks=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
STEP_SECONDS=900   # each step's hard limit: SIGTERM, then SIGKILL 10 s later

failures=0
# Runs a command in the work folder; a non-zero status or a sanitizer report fails the check.
check() {
    local what=$1; shift
    if ! (cd "$work" && timeout -k 10 "$STEP_SECONDS" "$@") >"$work/log.txt" 2>&1 || grep -q -e 'Sanitizer' -e 'runtime error:' "$work/log.txt"; then
        echo "production: $what FAILED:" >&2
        tail -n 40 "$work/log.txt" >&2
        failures=$((failures + 1))
    fi
}

rm -rf "$work"
mkdir -p "$work"
started=$SECONDS
check "make-assets" "$tool" make-assets . --loose --preview
mkdir -p "$work/extracted" "$work/shots"
entries=$(cd "$work" && timeout -k 10 120 "$tool" list ondrel.dat | tail -n +3 | awk '{ print $3 }')
[ -n "$entries" ] || { echo "production: no entries in ondrel.dat" >&2; exit 1; }
for entry in $entries; do
    file=${entry//\\//}
    check "extract $entry" "$tool" extract ondrel.dat "$entry" "extracted/${file##*/}"
    check "extract $entry: same bytes as the loose file" cmp "extracted/${file##*/}" "$file"
    case "${file,,}" in
        *.3ds) check "scene $entry" "$tool" scene "$entry" --dump --unknown --cache "shots/${file##*/}.png" ;;
        *) check "image $entry" "$tool" image "$entry" "shots/${file##*/}.png" ;;
    esac
done
check "pack" "$tool" pack repacked.dat --root . gfx KNOTSKIN.PCX SWIRL.PCX
check "list" "$tool" list repacked.dat
check "sprite-scene dots" "$tool" sprite-scene dots shots/dots.png --at 3000
check "sprite-scene wisp" "$tool" sprite-scene wisp shots/wisp.png --at 3000
tools_seconds=$((SECONDS - started))

started=$SECONDS
check "capture" "$capture" --quiet --hash --wav music.wav --shot 0:20 shots/reveal.png \
    --shot 1:40 shots/landscape.png --shot 6:40 shots/overlay.png --strip shots/strip.png
capture_seconds=$((SECONDS - started))
grep '^frame' "$work/log.txt" >"$work/frames.txt"
frames=$(wc -l <"$work/frames.txt")
[ "$frames" -gt 0 ] || { echo "production: the capture named no frames" >&2; failures=$((failures + 1)); }
if [ -n "$release" ] && [ -x "$release/ondrelle-capture" ]; then
    # The release capture's hashes go to a file first: a comparison that stops at the first
    # difference would close the pipe and cut the capture, and its sound, short.
    (cd "$work" && timeout -k 10 "$STEP_SECONDS" "$release/ondrelle-capture" --quiet --hash --wav release.wav) >"$work/release.txt"
    if ! grep '^frame' "$work/release.txt" | cmp -s - "$work/frames.txt"; then
        echo "production: the sanitizer build draws other frames than the release build" >&2
        failures=$((failures + 1))
    fi
    check "the same sound as the release build" cmp music.wav release.wav
fi
echo "production: tools over every asset ${tools_seconds} s, capture of $frames frames ${capture_seconds} s, $failures failed"
[ "$failures" -eq 0 ]
