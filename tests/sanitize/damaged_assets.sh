#!/usr/bin/env bash
# The whole timeline with damaged assets, under the sanitizer build: every resource of the
# production (the packed file, the module, each picture and scene inside) missing, empty, cut
# to its header, cut in half, replaced by random bytes or by a valid picture of another kind or
# size, in both layouts (everything packed in ondrel.dat; loose files and no packed file).
#
# Expected: a scene that cannot be found ends the capture with "Scene file not found!" and
# status 1; a module that cannot be played ends it with its own message and status 1; anything
# else is played to the end of the song. Any sanitizer report fails the case.
#
# usage: damaged_assets.sh BUILD_DIR      (BUILD_DIR holds ondrelle-tool and ondrelle-capture)
# Cases run in parallel, one per core (JOBS overrides); the cost is printed at the end.
set -u

if [ "${1:-}" = --case ]; then
    shift
    mode=case
else
    mode=matrix
fi
build=$(cd "$1" && pwd)
tool=$build/ondrelle-tool
capture=$build/ondrelle-capture
work=$build/damaged
base=$work/base
RATE=10
CASE_SECONDS=900

sanitizer_options() {
    # A sanitizer's own exit code, so that it cannot pass for the loader's status 1.
    export ASAN_OPTIONS=detect_leaks=1:exitcode=86:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
    export LSAN_OPTIONS=exitcode=86
}

# ---- damaging one file ----

# Bytes before the first payload: the header of each kind of file that the production holds.
header_length() {
    local file=$1 name=$2
    case "${name,,}" in
        *.dat) echo 12 ;;
        *.tga) echo 18 ;;
        *.pcx) echo 128 ;;
        *.3ds) echo 6 ;;
        *.mo3) perl -e 'open F, "<:raw", $ARGV[0] or die; read F, $h, 64; print 60 + unpack("V", substr($h, 60, 4))' "$file" ;;
        *.jpg) perl -e 'local $/; open F, "<:raw", $ARGV[0] or die; $d = <F>; $i = index($d, "\xff\xda");
                       print $i < 0 ? 2 : $i' "$file" ;;
        *) echo 0 ;;
    esac
}

# The same length of bytes from a fixed seed, so that a failing case can be run again.
random_bytes() {
    perl -e 'srand($ARGV[1]); my $n = -s $ARGV[0]; print pack("C*", map { int rand 256 } 1 .. $n)' "$1" "$2"
}

# A valid picture of the same file format but another size than the production's.
small_picture() {
    local original=$1 out=$2 format
    case "${out,,}" in
        *.jpg) format=yuvj420p ;;
        *.pcx) format=pal8 ;;
        *.tga) if timeout -k 10 120 "$tool" image "$original" /dev/null 2>/dev/null | grep -q '32 bits'; then format=bgra; else format=pal8; fi ;;
    esac
    timeout -k 10 120 ffmpeg -v error -y -f lavfi -i testsrc=size=40x24:rate=1 -frames:v 1 -pix_fmt "$format" \
        -f image2 -c:v "$(codec_for "$out")" "$out"
}

codec_for() {
    case "${1,,}" in *.jpg) echo mjpeg ;; *.pcx) echo pcx ;; *.tga) echo targa ;; esac
}

# A valid picture of another file format from the production itself.
other_kind() {
    case "${1,,}" in
        *.tga) echo "$base/loose/gfx/sigil.jpg" ;;
        *.pcx) echo "$base/loose/gfx/voxelp1.tga" ;;
        *) echo "$base/loose/gfx/pquit.tga" ;;
    esac
}

# Replaces file (a copy, never a link into base) by its damaged form; "missing" removes it.
damage() {
    local file=$1 name=$2 how=$3 seed=$4
    local original=$file.original
    [ -f "$file" ] || { echo "no file $file to damage" >&2; return 1; }
    mv "$file" "$original"
    case "$how" in
        missing) ;;
        empty) : >"$file" ;;
        header) head -c "$(header_length "$original" "$name")" "$original" >"$file" ;;
        half) head -c "$(( $(stat -c %s "$original") / 2 ))" "$original" >"$file" ;;
        random) random_bytes "$original" "$seed" >"$file" ;;
        other-kind) cp "$(other_kind "$name")" "$file" ;;
        other-size) small_picture "$original" "$file" ;;
    esac
    if [ -e "$file" ] && cmp -s "$file" "$original"; then
        echo "damaging $name ($how) left it as it was" >&2
        return 1
    fi
    rm -f "$original"
}

# ---- one case ----

loose_path() { printf '%s' "${1//\\//}"; }

# Lays out the case's folder: the module, and the packed file or the loose files.
lay_out() {
    local dir=$1 layout=$2 resource=$3 how=$4 seed=$5
    mkdir -p "$dir"
    cp "$base/ondrel.mo3" "$dir/"
    if [ "$resource" = ondrel.mo3 ]; then
        damage "$dir/ondrel.mo3" ondrel.mo3 "$how" "$seed" || return 1
    fi
    local tree=$dir
    [ "$layout" = packed ] && tree=$dir/stage
    mkdir -p "$tree"
    cp -r "$base/loose/." "$tree/"
    case "$resource" in
        intact | ondrel.mo3 | ondrel.dat) ;;
        *) damage "$tree/$(loose_path "$resource")" "$resource" "$how" "$seed" || return 1 ;;
    esac
    if [ "$layout" = packed ]; then
        timeout -k 10 300 "$tool" pack "$dir/ondrel.dat" --root "$tree" "$tree" >/dev/null || return 1
        rm -rf "$tree"
    fi
    if [ "$resource" = ondrel.dat ]; then
        [ "$layout" = packed ] || cp "$base/ondrel.dat" "$dir/"
        damage "$dir/ondrel.dat" ondrel.dat "$how" "$seed" || return 1
    fi
}

# What the case must end with: notfound (the scene message, status 1), noplay (the module is
# refused), module (played or refused: the decoder takes what a cut module holds), end (played
# to the song's end) or unchanged (played, with the frames of the intact layout: a packed file
# that cannot be mounted is passed over for the loose files).
expected_outcome() {
    local layout=$1 resource=$2 how=$3
    case "$resource" in
        ondrel.mo3)
            case "$how" in header | half) echo module ;; *) echo noplay ;; esac ;;
        ondrel.dat)
            # Without loose files the scenes must come from the packed file's directory.
            if [ "$how" = half ]; then echo end
            elif [ "$layout" = packed ]; then echo notfound
            else echo unchanged; fi ;;
        *.3ds)
            if [ "$how" = missing ]; then echo notfound; else echo end; fi ;;
        *) echo end ;;
    esac
}

last_position() { tail -n 1 "$1" | sed -n 's/^frame [0-9]* at \([0-9]*:[0-9]*\) hash .*/\1/p'; }

run_case() {
    local layout=$1 resource=$2 how=$3
    local id="$layout.${resource//\\/_}.$how"
    local dir=$work/cases/$id seed
    seed=$(printf '%s' "$id" | cksum | cut -d' ' -f1)
    rm -rf "$dir"
    local started=$SECONDS
    if ! lay_out "$dir" "$layout" "$resource" "$how" "$seed" 2>"$work/setup/$id"; then
        echo "FAIL $id 0 cannot lay out the case: $(head -c 300 "$work/setup/$id")" >"$work/results/$id"
        return
    fi
    sanitizer_options
    (cd "$dir" && timeout -k 10 "$CASE_SECONDS" "$capture" --rate "$RATE" --hash --quiet >out.txt 2>err.txt)
    local status=$? seconds=$((SECONDS - started))
    local expected verdict="" outcome
    expected=$(expected_outcome "$layout" "$resource" "$how")
    if grep -q -e 'Sanitizer' -e 'runtime error:' "$dir/err.txt" "$dir/out.txt"; then
        verdict="sanitizer report"
    else
        case "$status:$(head -c 200 "$dir/out.txt")" in
            "1:Scene file not found!") outcome=notfound ;;
            1:) grep -q 'cannot play ondrel.mo3' "$dir/err.txt" && outcome=noplay || outcome="status 1" ;;
            0:*) if [ "$(last_position "$dir/out.txt")" != "$(last_position "$work/intact/packed.txt")" ]; then
                     outcome=cut-short
                 elif [ "$expected" = unchanged ] && cmp -s "$dir/out.txt" "$work/intact/$layout.txt"; then
                     outcome=unchanged
                 else
                     outcome=end
                 fi ;;
            *) outcome="status $status" ;;
        esac
        [ "$expected" = module ] && [ "$outcome" = noplay ] && outcome=module
        [ "$expected" = module ] && [ "$status" = 0 ] && outcome=module
        [ "$outcome" = "$expected" ] || verdict="expected $expected, got $outcome"
    fi
    if [ -z "$verdict" ]; then
        echo "PASS $id $seconds $expected" >"$work/results/$id"
        rm -rf "$dir"
    else
        echo "FAIL $id $seconds $verdict (kept in $dir)" >"$work/results/$id"
    fi
}

if [ "$mode" = case ]; then
    run_case "$2" "$3" "$4"
    exit 0
fi

# ---- the matrix ----

for program in "$tool" "$capture"; do
    [ -x "$program" ] || { echo "damaged_assets: $program is not built" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "damaged_assets: ffmpeg is needed for the pictures of another size" >&2; exit 1; }

started=$SECONDS
rm -rf "$work"
mkdir -p "$base" "$work/results" "$work/cases" "$work/setup"
sanitizer_options
timeout -k 10 300 "$tool" make-assets "$base/loose" --loose >/dev/null || { echo "damaged_assets: make-assets failed" >&2; exit 1; }
mv "$base/loose/ondrel.dat" "$base/loose/ondrel.mo3" "$base/"
entries=$(timeout -k 10 120 "$tool" list "$base/ondrel.dat" | tail -n +3 | awk '{ print $3 }')
[ -n "$entries" ] || { echo "damaged_assets: no entries listed in the production's ondrel.dat" >&2; exit 1; }

# The frames of the intact production in each layout; the end of the song.
for layout in packed loose; do
    lay_out "$work/intact/$layout" "$layout" intact none 1 &&
        (cd "$work/intact/$layout" && timeout -k 10 "$CASE_SECONDS" "$capture" --rate "$RATE" --hash --quiet >out.txt 2>err.txt) || {
        echo "damaged_assets: the intact production does not play ($layout):" >&2
        cat "$work/intact/$layout/err.txt" >&2
        exit 1
    }
    mv "$work/intact/$layout/out.txt" "$work/intact/$layout.txt"
done

{
    for layout in packed loose; do
        for how in missing empty header half random other-kind; do
            # Loose files without a packed file are the loose layout itself.
            [ "$layout/$how" = loose/missing ] || echo "$layout ondrel.dat $how"
            [ "$layout" = packed ] && echo "$layout ondrel.mo3 $how"   # the module is never packed
        done
        for entry in $entries; do
            for how in missing empty header half random other-kind other-size; do
                case "$entry/$how" in *.3ds/other-size) continue ;; esac
                echo "$layout $entry $how"
            done
        done
    done
} >"$work/cases.txt"

jobs=${JOBS:-$(nproc)}
count=$(wc -l <"$work/cases.txt")
echo "damaged_assets: $count cases, $jobs at a time, at $RATE frames per second"
while read -r layout resource how; do
    printf '%s\0%s\0%s\0' "$layout" "$resource" "$how"
done <"$work/cases.txt" | xargs -0 -n 3 -P "$jobs" bash "$0" --case "$build"

passed=$(cat "$work/results"/* 2>/dev/null | grep -c '^PASS')
failed=$(cat "$work/results"/* 2>/dev/null | grep '^FAIL')
case_seconds=$(cat "$work/results"/* 2>/dev/null | grep -E '^(PASS|FAIL)' | awk '{ s += $3 } END { print s + 0 }')
[ -n "$failed" ] && printf '%s\n' "$failed" >&2
echo "damaged_assets: $passed of $count passed; wall $((SECONDS - started)) s, cases $case_seconds s in all"
[ -z "$failed" ] && [ "$passed" -eq "$count" ]
