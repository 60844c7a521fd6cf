#!/usr/bin/env bash
# Writes the seed corpus of the production fuzz target: the production's own packed data file,
# made by the asset tool, and damaged copies of it.
# usage: production_seeds.sh ONDRELLE_TOOL OUT_DIR
set -eu
tool=$1; out=$2
work=$out.work
# Every run of the tool has a hard time limit.
tool() { timeout -k 10 300 "$tool" "$@"; }
rm -rf "$out" "$work"
mkdir -p "$out" "$work"
tool make-assets "$work/assets" --loose >/dev/null
loose=$work/assets
rm "$loose/ondrel.mo3"
mv "$loose/ondrel.dat" "$out/production.dat"
tool pack "$out/plain-tables.dat" --seed 0 --root "$loose" "$loose/gfx" "$loose"/*.PCX >/dev/null

# Only what the scenes and sprites need: small, so that the fuzzer gets through many of them.
tool pack "$out/scenes-only.dat" --root "$loose" "$loose"/gfx/*.3ds "$loose"/gfx/*.pcx "$loose"/*.PCX >/dev/null

# Every picture cut to its header, the scenes and texture maps whole.
cut=$work/cut
cp -r "$loose" "$cut"
for picture in "$cut"/gfx/*.tga "$cut"/gfx/*.pcx "$cut"/gfx/*.jpg; do
    case "$picture" in
        *.tga) length=18 ;;
        *.pcx) length=128 ;;
        *.jpg) length=$(perl -e 'local $/; open F, "<:raw", $ARGV[0] or die; print index(<F>, "\xff\xda")' "$picture") ;;
    esac
    head -c "$length" "$picture" >"$picture.cut" && mv "$picture.cut" "$picture"
done
tool pack "$out/pictures-cut.dat" --root "$cut" "$cut/gfx" "$cut"/*.PCX >/dev/null

# The production's file cut in half, and with every byte after its tables random.
size=$(stat -c %s "$out/production.dat")
head -c $((size / 2)) "$out/production.dat" >"$out/half.dat"
tables=$(perl -e 'open F, "<:raw", $ARGV[0] or die; read F, $h, 8; print 12 + 64 * unpack("V", substr($h, 4, 4))' "$out/production.dat")
{ head -c "$tables" "$out/production.dat"
  perl -e 'srand(1); print pack("C*", map { int rand 256 } 1 .. $ARGV[0])' $((size - tables)); } >"$out/random-data.dat"
rm -rf "$work"
