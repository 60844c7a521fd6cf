#!/usr/bin/env bash
# `make install` into a staging folder: the program, its tools, the assets, a desktop entry that
# validates and an icon; the installed program plays from an empty folder with --data; and
# `make uninstall` removes exactly what was installed.
# $1: the build directory.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$stage"
}
trap cleanup EXIT
fail() { echo "install: $*" >&2; exit 1; }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
timeout -k 10 300 "$build/ondrelle-tool" make-assets "$build/demo" >/dev/null
DESTDIR="$stage/root" timeout -k 10 300 cmake --install "$build" >/dev/null
root="$stage/root$prefix"

for file in bin/ondrelle bin/ondrelle-tool bin/ondrelle-capture share/ondrelle/ondrel.mo3 \
            share/ondrelle/ondrel.dat share/applications/ondrelle.desktop \
            share/icons/hicolor/256x256/apps/ondrelle.png; do
    [ -f "$root/$file" ] || fail "$file was not installed"
done
desktop="$root/share/applications/ondrelle.desktop"
timeout -k 5 60 desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx "Exec=$prefix/bin/ondrelle --fullscreen --exit-at-end --data $prefix/share/ondrelle" "$desktop" ||
    fail "the desktop entry starts: $(grep ^Exec= "$desktop")"
file "$root/share/icons/hicolor/256x256/apps/ondrelle.png" | grep -q '256 x 256' || fail "the icon is not 256x256"

# The installed program, from an empty folder, with its assets named by --data.
mkdir "$stage/empty"
exec 3< <(timeout -k 10 900 Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r number <&3 || fail "Xvfb did not start"
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy
(cd "$stage/empty" && exec timeout -k 10 120 "$root/bin/ondrelle" --data "$root/share/ondrelle" >"$stage/log" 2>&1) &
program=$!
window=$(timeout -k 5 60 xdotool search --sync --onlyvisible --name '^Ondrelle$' | head -n 1) ||
    fail "no window: $(cat "$stage/log")"
for _ in $(seq 120); do
    kill -0 "$program" 2>/dev/null || break
    timeout -k 5 10 xdotool windowfocus --sync "$window" key space 2>/dev/null || true
    sleep 0.5
done
status=0; wait "$program" || status=$?
[ "$status" = 0 ] || fail "the installed program ended with status $status: $(cat "$stage/log")"
timeout -k 10 300 "$root/bin/ondrelle-capture" --data "$root/share/ondrelle" --shot 1:40 "$stage/shot.png" --quiet >/dev/null ||
    fail "the installed capture tool cannot draw from --data"

installed=$(find "$stage/root" -type f | sort)
timeout -k 10 300 make -s -C "$source" uninstall BUILD="$build" DESTDIR="$stage/root" PREFIX="$prefix" >/dev/null
left=$(find "$stage/root" -type f)
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -d "$root/share/ondrelle" ] || fail "uninstall left the assets' folder"
echo "install: $(printf '%s\n' "$installed" | wc -l) files installed, run and removed"
