#!/usr/bin/env bash
# The program itself, under the sanitizer build, in a window of its own X server: a scene that
# cannot be found and a module that cannot be played end it with their messages and status 1.
#
# usage: program_messages.sh SANITIZER_BUILD_DIR
set -u
build=$(cd "$1" && pwd)
program=$build/ondrelle
tool=$build/ondrelle-tool
work=$build/program-messages
DEADLINE=120
export ASAN_OPTIONS=detect_leaks=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0

command -v Xvfb >/dev/null || { echo "program_messages: Xvfb is needed" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/assets"
"$tool" make-assets "$work/assets" --loose >/dev/null || { echo "program_messages: make-assets failed" >&2; exit 1; }

# The server picks a free display and writes its number once it takes connections; it is given
# a minute.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "program_messages: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=:$(tr -d '\n' <"$work/display")

failures=0
# run_case NAME out|err TEXT: runs the program in $work/NAME, which the caller has laid out;
# TEXT must be on its standard output (out) or error stream (err).
run_case() {
    local name=$1 stream=$2 text=$3 dir=$work/$1
    (cd "$dir" && DISPLAY=$display SDL_AUDIODRIVER=dummy timeout "$DEADLINE" "$program" >out.txt 2>err.txt)
    local status=$?
    if [ "$status" -ne 1 ] || ! grep -qF "$text" "$dir/$stream.txt" ||
        grep -q -e 'Sanitizer' -e 'runtime error:' "$dir/err.txt"; then
        echo "program_messages: $name: expected \"$text\" on std$stream and status 1, got status $status:" >&2
        tail -n 30 "$dir/out.txt" "$dir/err.txt" >&2
        failures=$((failures + 1))
    fi
}

# A scene missing from the packed file, with no loose files beside it.
mkdir -p "$work/scene-not-packed/tree"
cp -r "$work/assets/gfx" "$work/assets/"*.PCX "$work/scene-not-packed/tree/"
rm "$work/scene-not-packed/tree/gfx/dotlin0.3ds"
"$tool" pack "$work/scene-not-packed/ondrel.dat" --root "$work/scene-not-packed/tree" \
    "$work/scene-not-packed/tree" >/dev/null
rm -r "$work/scene-not-packed/tree"
cp "$work/assets/ondrel.mo3" "$work/scene-not-packed/"
run_case scene-not-packed out "Scene file not found!"

# A loose scene missing, with no packed file.
mkdir -p "$work/scene-not-loose"
cp -r "$work/assets/gfx" "$work/assets/"*.PCX "$work/assets/ondrel.mo3" "$work/scene-not-loose/"
rm "$work/scene-not-loose/gfx/wisp0.3ds"
run_case scene-not-loose out "Scene file not found!"

# A module of random bytes.
mkdir -p "$work/module-unplayable"
cp "$work/assets/ondrel.dat" "$work/module-unplayable/"
perl -e 'srand(7); print pack("C*", map { int rand 256 } 1 .. 65536)' >"$work/module-unplayable/ondrel.mo3"
run_case module-unplayable err "Can't play the file"

echo "program_messages: 3 cases, $failures failed"
[ "$failures" -eq 0 ]
