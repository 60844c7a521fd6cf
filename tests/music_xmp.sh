#!/usr/bin/env bash
# The soundtrack opens in xmp, a player independent of libopenmpt, with the same 11 orders,
# and xmp renders it once through to its end (ten orders of 64 rows and an ending of 32,
# 80.64 s) without looping.
# $1: the build directory.
set -eu
tool="$1/ondrelle-tool"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

timeout -k 5 60 "$tool" make-music --help | grep -q 'make-music OUT'
status=0; timeout -k 5 60 "$tool" make-music 2>/dev/null || status=$?
[ "$status" = 2 ] || { echo "make-music without OUT: status $status, expected 2"; exit 1; }
status=0; timeout -k 5 60 "$tool" make-music "$dir/no/such/dir/ondrel.mo3" 2>/dev/null || status=$?
[ "$status" = 1 ] || { echo "make-music into a missing directory: status $status, expected 1"; exit 1; }

timeout -k 5 120 "$tool" make-music "$dir/ondrel.mo3"

info=$(timeout -k 5 60 xmp --norc --load-only "$dir/ondrel.mo3" 2>&1)
orders=$(printf '%s\n' "$info" | sed -n 's/^Module length: *\([0-9]*\) patterns.*/\1/p')
if [ "$orders" != 11 ]; then
    echo "xmp reads ${orders:-no} orders, expected 11:"
    printf '%s\n' "$info"
    exit 1
fi

# The wav driver writes 16-bit stereo at 44100 Hz after a 44-byte header.
timeout -k 5 300 xmp --norc --quiet --driver wav --output-file "$dir/out.wav" "$dir/ondrel.mo3"
bytes=$(stat -c %s "$dir/out.wav")
seconds=$(( (bytes - 44) * 1000 / (44100 * 4) ))
if [ "$seconds" -lt 79834 ] || [ "$seconds" -gt 81446 ]; then
    echo "xmp plays ${seconds} ms, expected 80640 ms within 1 %"
    exit 1
fi
echo "xmp: 11 orders, ${seconds} ms"
