#!/usr/bin/env bash
# Runs a test program on a private virtual X server, so that the SDL2 backend meets a real display even on a
# machine without one. Without Xvfb the program runs as it is and skips what needs a display.
#
# Xvfb picks its own free display number (-displayfd), so any number of these may start at once, from any number
# of builds; xvfb-run -a guesses a number and two runs starting together can pick the same one. -noreset keeps
# the server up when its last client leaves, so the next test's connection does not meet a server resetting.
# No window manager runs on it.
set -uo pipefail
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
    if [ -n "${server:-}" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
}
trap stop_server EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    kill -0 "$server" 2>/dev/null || { echo "run-under-xvfb: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
[ -s "$number_file" ] || { echo "run-under-xvfb: Xvfb gave no display number" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$number_file")" env -u WAYLAND_DISPLAY "$@"
status=$?
exit $status
