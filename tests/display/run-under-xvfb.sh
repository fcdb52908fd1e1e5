#!/usr/bin/env bash
# Runs a test program on a private virtual X server, so that the SDL2 backend meets a real display even on a
# machine without one. Without Xvfb the program runs as it is and skips what needs a display.
#
# Xvfb picks its own free display number (-displayfd), so any number of these may start at once, from any number
# of builds; xvfb-run -a guesses a number and two runs starting together can pick the same one. -noreset keeps
# the server up when its last client leaves, so the next test's connection does not meet a server resetting.
# No window manager runs on it, unless the first argument is --wm: then openbox, with its default configuration
# and no session manager, manages the screen before the program starts. --screen WIDTHxHEIGHT (before the
# program) gives the screen another size than 1280x1024.
set -uo pipefail
wm=0
screen=1280x1024
while true; do
    case "${1:-}" in
    --wm) wm=1; shift ;;
    --screen)
        [[ ${2:-} =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "run-under-xvfb: --screen takes WIDTHxHEIGHT" >&2; exit 2; }
        screen=$2
        shift 2
        ;;
    *) break ;;
    esac
done
if ! command -v Xvfb >/dev/null; then
    echo "run-under-xvfb: Xvfb is missing (scripts/setup installs it); running without a display" >&2
    exec env -u DISPLAY -u WAYLAND_DISPLAY "$@"
fi
number_file=$(mktemp)
# Thumbnails the program decodes go to a cache of its own, never the user's.
cache_home=$(mktemp -d)
export XDG_CACHE_HOME=$cache_home
stop_server() {
    rm -f "$number_file"
    rm -rf "$cache_home"
    if [ -n "${manager:-}" ]; then
        kill "$manager" 2>/dev/null
        wait "$manager" 2>/dev/null
    fi
    if [ -n "${server:-}" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
}
trap stop_server EXIT
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    kill -0 "$server" 2>/dev/null || { echo "run-under-xvfb: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
[ -s "$number_file" ] || { echo "run-under-xvfb: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$number_file")"
if [ $wm = 1 ]; then
    command -v openbox >/dev/null || { echo "run-under-xvfb: openbox is missing (scripts/setup installs it)" >&2; exit 1; }
    # A private configuration folder, so no user's openbox settings (or autostart) come into a test.
    XDG_CONFIG_HOME=$cache_home/config openbox --sm-disable >/dev/null 2>&1 &
    manager=$!
    # The manager is ready once it names itself on the root window.
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        kill -0 "$manager" 2>/dev/null || { echo "run-under-xvfb: openbox did not start" >&2; exit 1; }
        sleep 0.05
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
        || { echo "run-under-xvfb: openbox did not take the screen" >&2; exit 1; }
fi
env -u WAYLAND_DISPLAY "$@"
status=$?
exit $status
