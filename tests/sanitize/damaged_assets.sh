#!/usr/bin/env bash
# The whole timeline with damaged assets, under the sanitizer build: every resource of the
# production (the packed file, the module, each picture and scene inside) missing, empty, cut
# to its header, cut in half, replaced by random bytes or by a valid picture of another kind or
# size, in both layouts (everything packed in ondrel.dat; loose files and no packed file). Then
# what is not a damaged file at all, in both layouts: the packed file, the module and the loose
# pictures and scenes replaced by a FIFO with no writer, a directory, or a link to the endless
# /dev/zero, and a disk that fails with EIO half-way into a loose picture or scene, or inside a
# picture of the packed file (a preloaded library, failing_read.c, makes the reads fail).
#
# Expected: a scene that cannot be found ends the capture with "Scene file not found!" and
# status 1; a module that cannot be played ends it with its own message and status 1; a module
# cut to its header plays its orders without their patterns, to order 10, row 63; anything else
# is played to the end of the song. Something that is not a regular file counts as missing, with
# a line naming it and what it is. Each damaged picture says on the standard error stream what
# its loader says about that damage, and every line it prints names it. Any sanitizer report
# fails the case.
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
# A case takes a few seconds; one that waits on a FIFO or reads an endless file is stopped.
CASE_SECONDS=120
TOOL_SECONDS=300
shim=$work/failing_read.so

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
        *.tga) if timeout -k 10 "$TOOL_SECONDS" "$tool" image "$original" /dev/null 2>/dev/null | grep -q '32 bits'
               then format=bgra; else format=pal8; fi ;;
    esac
    timeout -k 10 "$TOOL_SECONDS" ffmpeg -v error -y -f lavfi -i testsrc=size=40x24:rate=1 -frames:v 1 -pix_fmt "$format" \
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

# Replaces file (a copy, never a link into base) by its damaged form; "missing" removes it, the
# kinds that are no regular file put one in its place, and "read-error" keeps it as it is (the
# case's run makes its reads fail).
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
        fifo) mkfifo "$file" ;;
        directory) mkdir "$file" ;;
        endless) ln -s /dev/zero "$file" ;;
        read-error) cp "$original" "$file" ;;
    esac
    if [ "$how" != read-error ] && [ -f "$file" ] && cmp -s "$file" "$original"; then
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
        timeout -k 10 "$TOOL_SECONDS" "$tool" pack "$dir/ondrel.dat" --root "$tree" "$tree" >/dev/null || return 1
        rm -rf "$tree"
    fi
    if [ "$resource" = ondrel.dat ]; then
        [ "$layout" = packed ] || cp "$base/ondrel.dat" "$dir/"
        damage "$dir/ondrel.dat" ondrel.dat "$how" "$seed" || return 1
    fi
}

# What the case must end with: notfound (the scene message, status 1), noplay (the module is
# refused), end (played to the song's end), end-at ORDER:ROW (played, to another end) or
# unchanged (played, with the frames of the intact layout: a packed file that cannot be mounted
# is passed over for the loose files).
expected_outcome() {
    local layout=$1 resource=$2 how=$3
    case "$resource/$how" in
        ondrel.mo3/header) echo "end-at 10:63" ;;   # the orders without their patterns
        ondrel.mo3/half) echo end ;;
        ondrel.mo3/*) echo noplay ;;
        ondrel.dat/half | ondrel.dat/read-error) echo end ;;
        # Without loose files the scenes must come from the packed file's directory.
        ondrel.dat/*) if [ "$layout" = packed ]; then echo notfound; else echo unchanged; fi ;;
        *.3ds/missing | *.3ds/fifo | *.3ds/directory | *.3ds/endless) echo notfound ;;
        *) echo end ;;
    esac
}

# What the standard error stream must hold for the case, one text a line, each to be found in
# it; "none": nothing at all; "named": anything, so long as every line names the resource.
expected_messages() {
    local layout=$1 resource=$2 how=$3 kind
    case "${resource,,}" in
        *.jpg) kind=jpg ;;
        gfx\\wisp0.pcx) kind=raw ;;    # read by load_pcx_raw only, which reads no header
        *.tga | *.pcx) kind=${resource,,}; kind=${kind##*.} ;;
        *.3ds) kind=scene ;;
        *) kind=$resource ;;
    esac
    local header=18
    [ "$kind" = pcx ] && header=128
    [ "$resource" = ondrel.mo3 ] && return   # the module's message is checked with its outcome
    case "$how" in
        fifo) echo "$resource: refused: it is a FIFO, not a regular file" ;;
        directory) echo "$resource: refused: it is a directory, not a regular file" ;;
        endless) echo "$resource: refused: it is a device, not a regular file" ;;
        read-error)
            if [ "$resource" = ondrel.dat ]; then echo "$READ_ERROR_ENTRY (in ondrel.dat): read error: Input/output error"
            else echo "$resource: read error: Input/output error"; fi ;;
    esac
    case "$kind/$how" in
        ondrel.dat/*) return ;;
        jpg/fifo | jpg/directory | jpg/endless) echo "can't open $resource" ;;
        */fifo | */directory | */endless | */read-error) ;;
        */random) echo named ;;
        jpg/missing) echo "can't open $resource" ;;
        jpg/empty) echo "$resource: Empty input file" ;;
        jpg/header) echo "$resource: Invalid JPEG file structure: missing SOS marker" ;;
        jpg/half) echo "$resource: Premature end of JPEG file" ;;
        jpg/other-kind) echo "$resource: Not a JPEG file" ;;
        tga/empty | pcx/empty) echo "$resource: the file ends inside its $header-byte header" ;;
        tga/header | pcx/header) echo "$resource: a picture of" ; echo "pixels cannot be stored in 0 bytes" ;;
        pcx/other-kind) echo "$resource: a picture of 1 x -6144 pixels has no pixels" ;;
        *) echo none ;;
    esac
}

# The first way the case's standard error stream differs from what it should hold, or nothing.
message_problem() {
    local err=$1 layout=$2 resource=$3 how=$4 line
    while IFS= read -r line; do
        case "$line" in
            none) [ -s "$err" ] && { echo "expected no message, got: $(head -c 200 "$err")"; return; } ;;
            named) if grep -v -q -F -- "$resource" "$err"; then
                       echo "a message does not name $resource: $(grep -v -F -- "$resource" "$err" | head -c 200)"; return
                   fi ;;
            *) grep -q -F -- "$line" "$err" || { echo "expected \"$line\", got: $(head -c 200 "$err")"; return; } ;;
        esac
    done < <(expected_messages "$layout" "$resource" "$how")
}

# Where the case's disk fails: the file (a suffix of the path the program opens) and the first
# and last bytes that cannot be read; nothing when every read succeeds.
failing_reads() {
    local dir=$1 resource=$2 how=$3
    [ "$how" = read-error ] || return 0
    if [ "$resource" = ondrel.dat ]; then
        # Inside one picture of the packed file, from half-way into it to its end.
        local size offset
        read -r size offset < <(timeout -k 10 "$TOOL_SECONDS" "$tool" list "$dir/ondrel.dat" |
                                NAME=$READ_ERROR_ENTRY awk '$3 == ENVIRON["NAME"] { print $1, $2 }')
        echo "ondrel.dat $((offset + size / 2)) $((offset + size))"
    else
        local path
        path=$(loose_path "$resource")
        echo "$path $(( $(stat -c %s "$dir/$path") / 2 ))"
    fi
}

last_position() { tail -n 1 "$1" | sed -n 's/^frame [0-9]* at \([0-9]*:[0-9]*\) hash .*/\1/p'; }

# The picture of the packed file whose reads fail in its read-error cases.
READ_ERROR_ENTRY='gfx\voxel.tga'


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
    local fail_file="" fail_from="" fail_to=""
    read -r fail_file fail_from fail_to < <(failing_reads "$dir" "$resource" "$how")
    sanitizer_options
    (cd "$dir" && if [ -n "$fail_file" ]; then
        export LD_PRELOAD=$shim ONDRELLE_FAIL_FILE=$fail_file ONDRELLE_FAIL_FROM=$fail_from ONDRELLE_FAIL_TO=$fail_to
    fi
    timeout -k 10 "$CASE_SECONDS" "$capture" --rate "$RATE" --hash --quiet >out.txt 2>err.txt)
    local status=$? seconds=$((SECONDS - started))
    local expected verdict="" outcome
    expected=$(expected_outcome "$layout" "$resource" "$how")
    if grep -q -e 'Sanitizer' -e 'runtime error:' "$dir/err.txt" "$dir/out.txt"; then
        verdict="sanitizer report"
    else
        case "$status:$(head -c 200 "$dir/out.txt")" in
            "1:Scene file not found!") outcome=notfound ;;
            1:) grep -q 'cannot play ondrel.mo3' "$dir/err.txt" && outcome=noplay || outcome="status 1" ;;
            124:* | 137:*) outcome="no end within $CASE_SECONDS s" ;;
            0:*) if [ "$(last_position "$dir/out.txt")" != "$(last_position "$work/intact/packed.txt")" ]; then
                     outcome="end-at $(last_position "$dir/out.txt")"
                 elif [ "$expected" = unchanged ] && cmp -s "$dir/out.txt" "$work/intact/$layout.txt"; then
                     outcome=unchanged
                 else
                     outcome=end
                 fi ;;
            *) outcome="status $status" ;;
        esac
        if [ "$outcome" != "$expected" ]; then
            verdict="expected $expected, got $outcome"
        else
            verdict=$(message_problem "$dir/err.txt" "$layout" "$resource" "$how")
        fi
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
command -v mkfifo >/dev/null || { echo "damaged_assets: mkfifo is needed for the FIFO cases" >&2; exit 1; }

started=$SECONDS
rm -rf "$work"
mkdir -p "$base" "$work/results" "$work/cases" "$work/setup"
sanitizer_options
timeout -k 10 "$TOOL_SECONDS" "$tool" make-assets "$base/loose" --loose >/dev/null ||
    { echo "damaged_assets: make-assets failed" >&2; exit 1; }
mv "$base/loose/ondrel.dat" "$base/loose/ondrel.mo3" "$base/"
entries=$(timeout -k 10 "$TOOL_SECONDS" "$tool" list "$base/ondrel.dat" | tail -n +3 | awk '{ print $3 }')
# The failing disk, where a C compiler can build it; without one its cases are left out.
read_errors=read-error
if ! timeout -k 10 "$TOOL_SECONDS" cc -shared -fPIC -O2 -o "$shim" "$(dirname "$0")/failing_read.c" -ldl 2>"$work/shim.log"; then
    echo "damaged_assets: no failing disk (cannot build failing_read.c), its cases are left out" >&2
    read_errors=""
fi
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
        # What is no regular file, or cannot be read: the packed file and the module, and the
        # loose pictures and scenes (inside a packed file an entry is always its bytes).
        for how in fifo directory endless $read_errors; do
            echo "$layout ondrel.dat $how"
            [ "$layout" = packed ] && [ "$how" != read-error ] && echo "$layout ondrel.mo3 $how"
            if [ "$layout" = loose ]; then
                for entry in $entries; do echo "$layout $entry $how"; done
            fi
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
