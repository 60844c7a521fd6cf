#!/usr/bin/env bash
# `make install` into a staging folder, as root would run it after a user's `make`: the program,
# its tools, the assets, a desktop entry that validates and an icon, with nothing in the build
# written or regenerated; the installed program plays from an empty folder with --data; after
# the build is gone, `make uninstall` removes exactly what was installed; and with nothing built,
# `sudo make install` stops and says to run `make` first.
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
timeout -k 5 120 "$build/ondrelle-tool" make-assets "$build/demo" >/dev/null
# As `sudo make install` after the user's `make`: the build is only read.
touch "$stage/before"
sleep 1
SUDO_USER=${SUDO_USER:-nobody} timeout -k 5 300 make -s -C "$source" install BUILD="$build" DESTDIR="$stage/root" \
    PREFIX="$prefix" >"$stage/log" 2>&1 || fail "make install failed: $(cat "$stage/log")"
written=$(find "$build" -mindepth 1 -path "$build/Testing" -prune -o -newer "$stage/before" -print)
[ -z "$written" ] || fail "make install wrote into the build: $written"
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
exec 3< <(timeout -k 5 600 Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r number <&3 || fail "Xvfb did not start"
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy
(cd "$stage/empty" && exec timeout -k 5 120 "$root/bin/ondrelle" --data "$root/share/ondrelle" >"$stage/log" 2>&1) &
program=$!
window=$(timeout -k 5 60 xdotool search --sync --onlyvisible --name '^Ondrelle$' | head -n 1) ||
    fail "no window: $(cat "$stage/log")"
for _ in $(seq 120); do
    kill -0 "$program" 2>/dev/null || break
    timeout -k 2 10 xdotool windowfocus --sync "$window" key space 2>/dev/null || true
    sleep 0.5
done
status=0; wait "$program" || status=$?
[ "$status" = 0 ] || fail "the installed program ended with status $status: $(cat "$stage/log")"
timeout -k 5 120 "$root/bin/ondrelle-capture" --data "$root/share/ondrelle" --shot 1:40 "$stage/shot.png" --quiet >/dev/null ||
    fail "the installed capture tool cannot draw from --data"

# Uninstall after `make clean`: the build folder is gone, the install's own record remains.
installed=$(find "$stage/root" -type f | sort)
[ -f "$root/share/ondrelle/install_manifest.txt" ] || fail "no record of the install beside the data"
timeout -k 5 60 make -s -C "$source" uninstall BUILD="$stage/cleaned" DESTDIR="$stage/root" PREFIX="$prefix" \
    >"$stage/log" 2>&1 || fail "make uninstall after a clean failed: $(cat "$stage/log")"
left=$(find "$stage/root" -type f)
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -d "$root/share/ondrelle" ] || fail "uninstall left the assets' folder"

# `sudo make install` with nothing built: no build as root, a hint, nothing installed.
mkdir "$stage/nothing"
status=0
SUDO_USER=someone timeout -k 5 60 make -s -C "$source" install BUILD="$stage/nothing" DESTDIR="$stage/root2" \
    PREFIX="$prefix" >"$stage/log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "make install with nothing built succeeded"
grep -q "run 'make PREFIX=$prefix' as someone first" "$stage/log" || fail "no hint to run make first: $(cat "$stage/log")"
[ -z "$(ls -A "$stage/nothing")" ] || fail "make install built as root: $(ls -A "$stage/nothing")"
[ ! -e "$stage/root2" ] || fail "make install with nothing built installed something"
# The whole round where root can make a user: `make` as that user in a copy of the sources,
# `sudo make install`, `make clean` as the user (nothing in the build belongs to root), and
# `make uninstall` after it. The user and the copy are removed at the end.
round=""
if [ "$(id -u)" = 0 ] && command -v useradd >/dev/null && command -v runuser >/dev/null; then
    user="ondrelle_t$$"
    useradd --create-home --shell /bin/bash "$user" || fail "useradd $user failed"
    round="$user"
    trap 'userdel -r "$round" 2>/dev/null || true; cleanup' EXIT
    copy="/home/$user/ondrelle"
    mkdir -p "$copy"
    (cd "$source" && git ls-files -z 2>/dev/null | xargs -0 cp --parents -t "$copy") || cp -r "$source/." "$copy"
    rm -rf "$copy/build" && chown -R "$user:" "$copy"
    timeout -k 5 600 runuser -u "$user" -- make -s -C "$copy" program assets JOBS=4 >"$stage/log" 2>&1 ||
        fail "make as $user failed: $(tail -5 "$stage/log")"
    SUDO_USER=$user timeout -k 5 120 make -s -C "$copy" install DESTDIR="$stage/round" >"$stage/log" 2>&1 ||
        fail "sudo make install after the user's make failed: $(cat "$stage/log")"
    owned=$(find "$copy" ! -user "$user" | head -5)
    [ -z "$owned" ] || fail "sudo make install left files in the user's tree that are not the user's: $owned"
    timeout -k 5 60 runuser -u "$user" -- make -s -C "$copy" clean >"$stage/log" 2>&1 ||
        fail "make clean as $user after the install failed: $(cat "$stage/log")"
    SUDO_USER=$user timeout -k 5 60 make -s -C "$copy" uninstall DESTDIR="$stage/round" >"$stage/log" 2>&1 ||
        fail "sudo make uninstall after the user's make clean failed: $(cat "$stage/log")"
    left=$(find "$stage/round" -type f)
    [ -z "$left" ] || fail "uninstall after the user's clean left: $left"
    round=" (and the whole round as user $user)"
    userdel -r "$user" 2>/dev/null || true
    trap cleanup EXIT
fi
echo "install: $(printf '%s\n' "$installed" | wc -l) files installed, run and removed after a clean$round"
