#!/usr/bin/env bash
# The program itself, under the sanitizer build with leak detection, in windows of its own X
# server: a whole run through every scene ends by itself with status 0; a scene that cannot be
# found and a module that cannot be played end it with their messages and status 1. A failure
# that the program reports in a message box is answered with the Return key, and the box must
# have been shown; SIGTERM while the box waits ends the program with the signal's status.
#
# usage: program_messages.sh SANITIZER_BUILD_DIR
set -u
build=$(cd "$1" && pwd)
program=$build/ondrelle
tool=$build/ondrelle-tool
work=$build/program-messages
DEADLINE=120
# The full stack of every allocation (the outside libraries have no frame pointers), so that a
# suppression can name the function that allocates.
export ASAN_OPTIONS=detect_leaks=1:exitcode=86:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0
# Mesa's software OpenGL driver, kept loaded for the leak check (see lsan.supp).
for software_gl in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/*/dri/swrast_dri.so; do
    [ -f "$software_gl" ] && { preload=$software_gl; break; }
done

for needed in Xvfb xdotool xwininfo xprop; do
    command -v "$needed" >/dev/null || { echo "program_messages: $needed is needed" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/assets"
timeout -k 10 300 "$tool" make-assets "$work/assets" --loose >/dev/null ||
    { echo "program_messages: make-assets failed" >&2; exit 1; }

# The server picks a free display and writes its number once it takes connections; it is given
# a minute, and ends with the script (or after an hour at the most).
timeout -k 10 3600 Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "program_messages: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=:$(tr -d '\n' <"$work/display")
x() { DISPLAY=$display timeout -k 5 20 "$@"; }

# The id of a message box titled Ondrelle (a dialog window), if one is shown.
message_box() {
    local id
    for id in $(x xwininfo -root -children 2>/dev/null | awk '/"Ondrelle"/ { print $1 }'); do
        x xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && { echo "$id"; return; }
    done
}

failures=0
# run_case NAME STATUS out|err TEXT BOX [ARGS...]: runs the program in $work/NAME, which the
# caller has laid out; it must end with STATUS and TEXT (if any) on its standard output (out) or
# error stream (err). BOX: none (no box expected), answer (a box, answered with Return), term (a box,
# then SIGTERM while it waits).
run_case() {
    local name=$1 expected=$2 stream=$3 text=$4 box=$5 dir=$work/$1
    shift 5
    (cd "$dir" && DISPLAY=$display LD_PRELOAD=${preload:-} exec timeout -k 10 "$DEADLINE" "$program" "$@" \
        >out.txt 2>err.txt) &
    local pid=$! shown="" id
    while kill -0 "$pid" 2>/dev/null; do
        id=$(message_box)
        if [ -n "$id" ] && [ "$box" != none ]; then
            shown=yes
            if [ "$box" = term ]; then
                pkill -TERM -P "$pid"   # the program, under its timeout
            else
                x xdotool windowfocus --sync "$id" key Return 2>/dev/null
            fi
            break
        fi
        sleep 0.2
    done
    wait "$pid"
    local status=$? problem=""
    [ "$status" -eq "$expected" ] || problem="status $status, expected $expected"
    [ -z "$text" ] || grep -qF "$text" "$dir/$stream.txt" || problem="${problem:+$problem; }\"$text\" not on std$stream"
    [ "$box" = none ] || [ -n "$shown" ] || problem="${problem:+$problem; }no message box was shown"
    grep -q -e 'Sanitizer' -e 'runtime error:' "$dir/err.txt" && problem="${problem:+$problem; }a sanitizer report"
    if [ -n "$problem" ]; then
        echo "program_messages: $name: $problem:" >&2
        tail -n 40 "$dir/out.txt" "$dir/err.txt" >&2
        failures=$((failures + 1))
    fi
    # SDL draws the box in a child process of its own: it must go with the program.
    for _ in $(seq 50); do [ -z "$(message_box)" ] && break; sleep 0.1; done
    if [ -n "$(message_box)" ]; then
        echo "program_messages: $name: the message box outlived the program" >&2
        failures=$((failures + 1))
        pkill -KILL -f "^$program" 2>/dev/null
    fi
}

# A four-channel module of ten orders of one pattern, at one tick a row (1.3 s an order): the
# whole schedule, every scene, in 13 seconds.
ten_order_module() {
    perl -e '
        my $m = pack("a20", "ondrelle test");
        $m .= pack("a22 n C C n n", "", 32, 0, 48, 0, 32);              # sample 1: a looped square
        $m .= pack("a30", "") x 30;
        $m .= pack("C C", 10, 127) . pack("C128", (0) x 128) . "M.K.";
        my @pattern = (0) x 1024;
        @pattern[0 .. 3] = (428 >> 8, 428 & 255, 0x1F, 1);               # a note, speed 1
        $m .= pack("C*", @pattern) . pack("C*", (0x30) x 32, (0xD0) x 32);
        print $m;'
}

# The whole production, played to its end, leak detection on from start to finish.
mkdir -p "$work/whole-run"
cp -r "$work/assets/gfx" "$work/assets/"*.PCX "$work/assets/ondrel.dat" "$work/whole-run/"
ten_order_module >"$work/whole-run/ondrel.mo3"
run_case whole-run 0 err "" none --exit-at-end --mute

# A scene missing from the packed file, with no loose files beside it.
mkdir -p "$work/scene-not-packed/tree"
cp -r "$work/assets/gfx" "$work/assets/"*.PCX "$work/scene-not-packed/tree/"
rm "$work/scene-not-packed/tree/gfx/dotlin0.3ds"
timeout -k 10 120 "$tool" pack "$work/scene-not-packed/ondrel.dat" --root "$work/scene-not-packed/tree" \
    "$work/scene-not-packed/tree" >/dev/null
rm -r "$work/scene-not-packed/tree"
cp "$work/assets/ondrel.mo3" "$work/scene-not-packed/"
run_case scene-not-packed 1 out "Scene file not found!" none --mute

# A loose scene missing, with no packed file.
mkdir -p "$work/scene-not-loose"
cp -r "$work/assets/gfx" "$work/assets/"*.PCX "$work/assets/ondrel.mo3" "$work/scene-not-loose/"
rm "$work/scene-not-loose/gfx/wisp0.3ds"
run_case scene-not-loose 1 out "Scene file not found!" none --mute

# A module of random bytes: the box, answered; then the box again, and SIGTERM while it waits.
mkdir -p "$work/module-unplayable" "$work/module-unplayable-term"
perl -e 'srand(7); print pack("C*", map { int rand 256 } 1 .. 65536)' >"$work/module-unplayable/ondrel.mo3"
cp "$work/assets/ondrel.dat" "$work/module-unplayable/"
cp "$work/module-unplayable/"* "$work/module-unplayable-term/"
run_case module-unplayable 1 err "Can't play the file" answer --mute
run_case module-unplayable-term 143 err "Can't play the file" term --mute

echo "program_messages: 5 cases, $failures failed"
[ "$failures" -eq 0 ]
