#!/usr/bin/env bash
# Libraries built from Debian's own sources for another system or processor.
#
#   deps.sh sdl2 PREFIX TOOLCHAIN_ARGS...    SDL2, from Debian's libsdl2 source
#                                            package of the installed version
#   deps.sh gtest PREFIX TOOLCHAIN_ARGS...   GoogleTest, from /usr/src/googletest
#
# TOOLCHAIN_ARGS are the CMake arguments that select the target. A library
# already built into PREFIX is not built again.
set -euo pipefail

what=$1 prefix=$(realpath -m "$2")
shift 2
work="$prefix.work"
jobs=$(nproc 2>/dev/null || echo 2)
stamp="$prefix/.$what-built"
[ -f "$stamp" ] && exit 0
mkdir -p "$work" "$prefix"

# Writes the deb-src entries of the machine's own apt sources into folder
# $1: the deb entries of this release (deb822 .sources files and one-line
# lists alike), with their type changed.
derive_deb_src() {
    local parts=$1 codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$parts"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v codename="$codename" '
            function flush() {
                if (stanza != "" && types ~ /(^| )deb( |$)/ && suites ~ codename && enabled) print stanza "\n"
                stanza = ""; types = ""; suites = ""; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ { types = substr($0, 7); $0 = "Types: deb-src" }
            /^Suites:/ { suites = $0 }
            /^Enabled:[ \t]*no/ { enabled = 0 }
            { stanza = stanza (stanza == "" ? "" : "\n") $0 }
            END { flush() }' "$f"
    done > "$parts/deb-src.sources"
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk -v codename="$codename" '$1 == "deb" && $0 ~ codename { $1 = "deb-src"; print }' > "$parts/deb-src.list" || true
}

case $what in
sdl2)
    # The version of the SDL2 the program is built against on this machine.
    version=$(dpkg-query -W -f='${Version}' libsdl2-dev 2>/dev/null || true)
    [ -n "$version" ] || version=$(apt-cache policy libsdl2-dev | awk '/Candidate:/ { print $2 }')
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    derive_deb_src "$apt_dir/sources"
    # NOTE: apt runs on a state of its own here, so that the machine's apt
    # setup is left exactly as it was.
    apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
    "${apt[@]}" update > "$work/apt.log" 2>&1
    rm -rf "$work/source" && mkdir -p "$work/source"
    (cd "$work/source" && "${apt[@]}" source "libsdl2=$version" >> "$work/apt.log" 2>&1)
    source_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)
    # Only what the program uses: video, events and rendering.
    cmake -S "$source_dir" -B "$work/build" "$@" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
        -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF > "$work/configure.log" 2>&1
    ;;
gtest)
    cmake -S /usr/src/googletest -B "$work/build" "$@" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_GMOCK=OFF > "$work/configure.log" 2>&1
    ;;
*)
    echo "deps.sh: no library named $what" >&2
    exit 2
    ;;
esac
cmake --build "$work/build" -j "$jobs" > "$work/build.log" 2>&1
cmake --install "$work/build" > "$work/install.log" 2>&1
touch "$stamp"
