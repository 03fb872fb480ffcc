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

# Runs a command with its output in log $1; on failure shows the log's end.
logged() {
    local log=$1
    shift
    "$@" >> "$log" 2>&1 || { echo "deps.sh: $1 failed; the end of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }
}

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
    # The version of the SDL2 the program is built against on this machine;
    # without one known, the release's own.
    version=$(dpkg-query -W -f='${Version}' libsdl2-dev 2>/dev/null || true)
    [ -n "$version" ] || version=$(apt-cache policy libsdl2-dev 2>/dev/null | awk '/Candidate:/ && $2 != "(none)" { print $2 }')
    package=libsdl2${version:+=$version}
    echo "Fetching and building SDL2 ${version:-of this release} from Debian's source into $prefix (about 2 min on 2 cores, once)"
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    derive_deb_src "$apt_dir/sources"
    # NOTE: apt runs on a state of its own here, so that the machine's apt
    # setup is left exactly as it was.
    apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
    logged "$work/apt.log" "${apt[@]}" update
    rm -rf "$work/source" && mkdir -p "$work/source"
    (cd "$work/source" && logged "$work/apt.log" "${apt[@]}" source "$package")
    source_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)
    # Only what the program uses: video, events and rendering.
    logged "$work/configure.log" cmake -S "$source_dir" -B "$work/build" "$@" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF \
        -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF
    ;;
gtest)
    logged "$work/configure.log" cmake -S /usr/src/googletest -B "$work/build" "$@" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF
    ;;
*)
    echo "deps.sh: no library named $what" >&2
    exit 2
    ;;
esac
logged "$work/build.log" cmake --build "$work/build" -j "$jobs"
logged "$work/install.log" cmake --install "$work/build"
touch "$stamp"
