#!/usr/bin/env bash
# Installs the Debian packages that the build, the assets and the tests need, when any is missing.
# As root it runs apt-get itself; otherwise it prints the line to run and fails.
set -eu
what=${1:-run}

run_packages="cmake make g++ pkg-config libsdl2-dev libopenmpt-dev libjpeg62-turbo-dev
  libpng-dev libcairo2-dev libfreetype-dev fonts-dejavu-core xfonts-base"
test_packages="desktop-file-utils file libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev xvfb xdotool x11-utils xauth xmp libstb-dev lib3ds-dev libassimp-dev ffmpeg"

# The browser version: emscripten, and dpkg-dev to unpack the libraries' source packages; its
# tests drive Debian's chromium over the DevTools protocol.
web_packages="emscripten dpkg-dev python3 nodejs"
web_test_packages="chromium python3-websockets"

packages=$run_packages
[ "$what" = test ] && packages="$run_packages $test_packages $web_packages $web_test_packages"
[ "$what" = web ] && packages="$run_packages $web_packages"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in *"install ok installed"*) ;; *) missing="$missing $p" ;; esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
else
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
