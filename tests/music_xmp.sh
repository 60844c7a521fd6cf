#!/usr/bin/env bash
# The soundtrack opens in xmp, a player independent of libopenmpt, with the same 11 orders,
# and xmp renders it once through to its end (eight orders of four bars, two of two and an
# ending of a bar and a half, 72.00 s) without looping and without clipping: xmp mixes some
# 3 dB hotter than libopenmpt, so the mix must leave it room.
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
if [ "$seconds" -lt 71280 ] || [ "$seconds" -gt 72720 ]; then
    echo "xmp plays ${seconds} ms, expected 72000 ms within 1 %"
    exit 1
fi

# Clipped samples are those at full scale; the peak is reported in tenths of a dB.
read -r clipped peak < <(od -An -v -td2 -w2 -j44 "$dir/out.wav" | awk '
    { v = ($1 < 0) ? -$1 : $1; if (v > m) m = v; if (v >= 32767) n++ }
    END { printf "%d %.1f\n", n, (m > 0) ? 20 * log(m / 32768) / log(10) : -999 }')
if [ "$clipped" != 0 ]; then
    echo "xmp clips ${clipped} samples (peak ${peak} dBFS)"
    exit 1
fi
echo "xmp: 11 orders, ${seconds} ms, peak ${peak} dBFS, no clipping"
