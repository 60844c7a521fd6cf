#!/usr/bin/env bash
# Builds the two libraries the browser build links, libjpeg-turbo and libopenmpt, with emcc from
# Debian's source packages of the very versions the desktop build links, so that the browser
# decodes the same pictures and the same music. The sources come through a private source list
# made from the machine's own apt sources (the machine's apt configuration is left alone), and the
# result is kept in a cache outside the clone, so a fresh clone on the same machine reuses it.
#
# Usage: scripts/web_libs.sh [CACHE]   (default ~/.cache/ondrelle-web); prints the prefix it built.
set -euo pipefail

cache=${1:-${ONDRELLE_WEB_CACHE:-$HOME/.cache/ondrelle-web}}
jobs=${JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}         # emscripten's optimizer needs Debian's node modules
export NODE_OPTIONS=${NODE_OPTIONS:---no-experimental-fetch}  # its output runs under Debian's Node

source_version() {  # the source package and version behind an installed binary package
    dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}
jpeg_source=$(source_version libjpeg62-turbo)
openmpt_source=$(source_version libopenmpt0)
prefix="$cache/${jpeg_source//[=:~]/_}+${openmpt_source//[=:~]/_}"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts" "$apt_dir/preferences"
# The machine's deb lines, as deb-src lines, in the private list.
{
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -e 's/^Types:.*/Types: deb-src/' "$f" && echo
    done
} > "$apt_dir/parts/ondrelle-src.sources"
{
    [ -f /etc/apt/sources.list ] && sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list
    true
} > "$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
             -o "Dir::Etc::PreferencesParts=$apt_dir/preferences" -o Debug::NoLocking=1
             -o APT::Sandbox::User="$(id -un)")
work="$cache/src"
rm -rf "$work" && mkdir -p "$work"
apt-get "${apt_options[@]}" -qq update >&2
(cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only "$jpeg_source" "$openmpt_source" >&2)
for dsc in "$work"/*.dsc; do
    (cd "$work" && dpkg-source --no-check -x "$(basename "$dsc")" >&2)
done

staging="$prefix.partial"
rm -rf "$staging" && mkdir -p "$staging"

# libjpeg-turbo: the plain C decoder (no SIMD), static; a 32-bit target, so its type checks are
# answered for it.
jpeg_dir=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)
emcmake cmake -S "$jpeg_dir" -B "$work/jpeg-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$staging" -DWITH_SIMD=0 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 \
    -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 >&2
cmake --build "$work/jpeg-build" -j "$jobs" --target jpeg-static >&2
mkdir -p "$staging/lib" "$staging/include"
cp "$work/jpeg-build/libjpeg.a" "$staging/lib/"
cp "$jpeg_dir"/jpeglib.h "$jpeg_dir"/jmorecfg.h "$jpeg_dir"/jerror.h "$work/jpeg-build/jconfig.h" "$staging/include/"

# libopenmpt: the library alone, no player, no external decoders; --host is left out, since the
# package's config.sub does not know emscripten.
openmpt_dir=$(find "$work" -maxdepth 1 -type d -name 'libopenmpt-*' | head -1)
(cd "$openmpt_dir" && emconfigure ./configure --prefix="$staging" --disable-shared --enable-static \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac \
    >&2 && emmake make -j "$jobs" >&2 && emmake make install >&2)

touch "$staging/.complete"
rm -rf "$prefix" && mv "$staging" "$prefix"
rm -rf "$work"
echo "$prefix"
