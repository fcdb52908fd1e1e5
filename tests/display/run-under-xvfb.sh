#!/usr/bin/env bash
# Runs a test program on a private virtual X server, so the SDL2 backend meets a real display even on a machine
# without one. Without xvfb-run the program runs as it is and skips what needs a display.
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
    echo "run-under-xvfb: xvfb-run is missing (scripts/setup installs it); running without a display" >&2
    exec env -u DISPLAY -u WAYLAND_DISPLAY "$@"
fi
# -a picks a free display number, so several runs may go at once. No window manager runs on it.
exec env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
