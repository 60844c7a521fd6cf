#!/usr/bin/env bash
# Every tool and capture command the README shows, run as written in a fresh asset folder laid
# out like build/demo: each must succeed, and each file it names must be written, with shots
# landing in the scene their file name names.
# $1: the build directory.
set -eu
build=$(cd "$1" && pwd)
readme="$(dirname "$0")/../README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "readme: $*" >&2; exit 1; }

ln -s "$build/ondrelle-capture" "$build/ondrelle-tool" "$work/"
timeout -k 10 300 "$build/ondrelle-tool" make-assets "$work/demo" >/dev/null
mkdir -p "$work/build" && ln -s "$build/ondrelle" "$work/build/ondrelle"

# The orders each scene plays in, for shots named after a scene.
scene_orders() {
    case "$1" in
        reveal) echo "0" ;; landscape) echo "1 2" ;; dots) echo "3 4" ;; wisp) echo "5" ;;
        logo) echo "6 7 8 9" ;; closing) echo "7 8 9" ;; *) echo "" ;;
    esac
}

check_shots() {
    local words=("$@") i
    for ((i = 0; i < ${#words[@]}; ++i)); do
        [ "${words[i]}" = --shot ] || continue
        local at=${words[i + 1]} file=${words[i + 2]}
        case "$at" in *:*) ;; *) fail "shot $file is at $at: the README gives shots as order:row" ;; esac
        local orders
        orders=$(scene_orders "${file%.png}")
        [ -z "$orders" ] && continue
        [[ " $orders " == *" ${at%%:*} "* ]] || fail "shot $file at $at is not in the ${file%.png} (orders $orders)"
    done
}

check_outputs() {
    local words=("$@") i
    for ((i = 0; i < ${#words[@]}; ++i)); do
        local next=${words[i + 1]:-}
        case "${words[i]}" in
            --png) [ "$(ls "$next" | wc -l)" -gt 100 ] || fail "--png $next holds $(ls "$next" | wc -l) frames" ;;
            --wav) [ "$(stat -c %s "$next")" -gt 1000000 ] || fail "--wav $next is too short" ;;
            --video)
                streams=$(timeout -k 5 60 ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$next" | sort | tr '\n' ' ')
                [ "$streams" = "audio video " ] || fail "--video $next has streams: $streams" ;;
            *\\*) ;;   # a resource name, read from the packed file
            *.png | *.tga) [ -s "${words[i]}" ] || fail "${words[i]} was not written" ;;
        esac
    done
}

ran=0
while IFS= read -r line; do
    command=${line%%#*}
    read -r -a words <<<"$command"
    case "${words[0]:-}" in
        ../ondrelle-capture | ../ondrelle-tool) directory="$work/demo" ;;
        build/ondrelle) [ "${words[1]}" = --version ] || continue; directory="$work" ;;
        *) continue ;;
    esac
    [ "${words[0]}" = ../ondrelle-capture ] && command="$command --quiet"
    (cd "$directory" && eval "timeout -k 10 600 $command") >"$work/out" 2>&1 || fail "'$line' failed: $(cat "$work/out")"
    eval "words=($command)"
    (cd "$directory" && check_shots "${words[@]}" && check_outputs "${words[@]}") || exit 1
    ran=$((ran + 1))
done < <(sed -n '/^```/,/^```/p' "$readme")
[ "$ran" -ge 10 ] || fail "only $ran commands found in the README"
echo "readme: $ran commands ran and landed where the README says"
