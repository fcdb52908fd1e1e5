#!/usr/bin/env bash
# The program's command line: --help and --version answer on standard output and exit 0 without a
# display; "--" ends the options, and every other argument is a folder, "./--help" and "-- --help"
# included, which the program then shows (on the X server of run-under-xvfb.sh, when there is one).
#
#   check-command-line.sh PICTAVO VERSION
set -uo pipefail
pictavo=$1 version=$2
failed=0
fail() { echo "check-command-line: $*" >&2; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings and thumbnails the program writes stay here.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache

# Runs the program without a display; its output, error output and status go to $out, $err, $status.
run_headless() {
    env -u DISPLAY -u WAYLAND_DISPLAY "$pictavo" "$@" >"$work/out" 2>"$work/err"
    status=$? out=$(cat "$work/out") err=$(cat "$work/err")
}

# The options, wherever they stand before "--".
for arguments in "--help" "--help --version" "$work/missing --help"; do
    # shellcheck disable=SC2086 # the cases are words
    run_headless $arguments
    [ $status = 0 ] || fail "pictavo $arguments exits with $status: $err"
    [ -z "$err" ] || fail "pictavo $arguments writes to standard error: $err"
    [[ $out == "Usage: pictavo "* ]] || fail "pictavo $arguments does not print the usage first: $out"
    grep -q 'Pictavo/Pictavo\.settings' <<<"$out" || fail "the usage does not say where the settings are: $out"
    grep -q 'XDG_CACHE_HOME/thumbnails' <<<"$out" || fail "the usage does not say where the thumbnails are: $out"
done
for arguments in "--version" "--version --help"; do
    # shellcheck disable=SC2086
    run_headless $arguments
    [ $status = 0 ] || fail "pictavo $arguments exits with $status: $err"
    [ "$out" = "pictavo $version" ] || fail "pictavo $arguments prints '$out', not 'pictavo $version'"
    [ -z "$err" ] || fail "pictavo $arguments writes to standard error: $err"
done
# Standard output that cannot be written is a failure, not a help text silently lost.
if [ -w /dev/full ] && [ -c /dev/full ]; then
    "$pictavo" --help >/dev/full 2>/dev/null && fail "pictavo --help > /dev/full exits with 0"
fi

# Folders, not options: without a display the program starts, so it says there is none and fails.
cd "$work" || exit 1
for arguments in "-- --help" "./--help" "-- --version" "--helpme" "-- -- --help"; do
    # shellcheck disable=SC2086
    run_headless $arguments
    [ $status != 0 ] || fail "pictavo $arguments exits with 0 without a display"
    grep -q 'no display' <<<"$err" || fail "pictavo $arguments does not start: $err"
    [ -z "$out" ] || fail "pictavo $arguments answers as an option: $out"
done

# With a display, each is the folder the program shows: its scan of the folder ends with the end
# status on standard output, and no argument is reported missing.
if [ -n "${DISPLAY:-}" ]; then
    mkdir -p "$work/--help/--" "$work/config"
    cp "$(dirname "$0")/../fixtures/png_rgb.png" "$work/--help/"
    run=0
    for arguments in "-- --help" "./--help" "-- --help/--"; do
        # Files of this run's own: the shell opens them in the child, which a loaded machine may not
        # have run yet when the wait below first looks, and the last run's output would pass for this one's.
        run=$((run + 1)) out=$work/out.$run err=$work/err.$run
        : >"$out"
        # shellcheck disable=SC2086
        "$pictavo" $arguments >>"$out" 2>"$err" &
        pid=$!
        for _ in $(seq 3000); do
            grep -q 'entry not found' "$out" && break
            kill -0 $pid 2>/dev/null || break
            sleep 0.01
        done
        grep -q 'entry not found' "$out" || fail "pictavo $arguments did not show the folder: $(cat "$err")"
        grep -q 'No such file' "$err" && fail "pictavo $arguments took an argument for a missing folder: $(cat "$err")"
        kill -TERM $pid 2>/dev/null
        wait $pid
        status=$?
        [ $status = 0 ] || fail "pictavo $arguments ended with $status: $(cat "$err")"
    done
else
    echo "check-command-line: no display; the folders were not shown" >&2
fi

[ $failed = 0 ] && echo "check-command-line: the options and folders are taken as they should be"
exit $failed
