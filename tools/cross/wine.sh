#!/usr/bin/env bash
# The Wine prefix the Windows tests run in, and its server.
#
#   wine.sh start PREFIX   makes the prefix once, then starts its server and
#                          Wine's own background programs
#   wine.sh stop PREFIX    ends the server and every program of the prefix
#
# NOTE: with no window manager on the test's X server, Wine waits seconds for
# one at every window it hides; the prefix has Wine draw its windows' frames
# itself (Managed=N), so that the window test times the program, not that
# wait. The server is kept running through the stage (until `stop`, or ten
# minutes after its last program), away from the caller's output, and Wine's
# background programs are started at once: programs that start together
# while no server runs race to start it, and one of them may lose and end
# with status 1 before it runs at all; and a background program started by a
# test's program would hold that test's output open.
#
# NOTE: Wine's loader needs a few fixed addresses free; with the address
# space randomised, about one start in 3,000 finds one taken and ends with
# status 1 ("failed to map the shared user data") before the program runs,
# or trips an assertion of ld.so. Wine is therefore started without
# randomisation (setarch -R), here and by the Makefile's Windows stage.
set -euo pipefail

what=$1
export WINEPREFIX
WINEPREFIX=$(realpath -m "$2")
export WINEDEBUG=-all
log="$WINEPREFIX.log"

case $what in
start)
    if [ ! -f "$WINEPREFIX/.made" ]; then
        { setarch -R wineboot --init &&
          setarch -R wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f &&
          wineserver -w; } > "$log" 2>&1 || { tail -n 20 "$log" >&2; exit 1; }
        touch "$WINEPREFIX/.made"
    fi
    # NOTE: a stage that failed before its stop leaves its server running
    # for ten minutes; wineserver then refuses to start a second one, and the
    # running one serves the stage.
    wineserver -p600 < /dev/null > /dev/null 2>&1 || true
    setarch -R wine cmd /c exit < /dev/null > /dev/null 2>&1
    # NOTE: that first program also starts Wine's desktop process, which,
    # with no X display to show, ends some 3 s later; a window opened before
    # then is refused ("Couldn't create window"). It is waited for, at most
    # 10 s.
    for _ in $(seq 100); do
        desktop=
        for pid in $(pgrep -f 'explorer\.exe' || true); do
            if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
                desktop=$pid
            fi
        done
        [ -z "$desktop" ] && break
        sleep 0.1
    done
    ;;
stop)
    wineserver -k
    ;;
*)
    echo "wine.sh: start or stop, not $what" >&2
    exit 2
    ;;
esac
