#!/usr/bin/env bash
# scripts/setup for a user who is not root and cannot use sudo without a password: it installs nothing
# and prints the command to run, and only that, for the packages missing. The user, sudo and apt-get are
# stand-ins on PATH (apt-get records that it was called), and the package list is a copy naming one
# package that no machine has.
#
#   check-setup.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failed=0
fail() { echo "check-setup: $*" >&2; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin"
cp "$source_dir/scripts/setup" "$work/scripts/"
printf '# test list\ncoreutils\npictavo-no-such-package\n' >"$work/scripts/packages.txt"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"\n' >"$work/bin/id"
printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' >"$work/bin/sudo"
printf '#!/bin/sh\ntouch "%s/apt-get-ran"\nexit 1\n' "$work" >"$work/bin/apt-get"
chmod +x "$work/bin/"*

for with_sudo in yes no; do
    path=$work/bin:$PATH
    if [ $with_sudo = no ]; then
        # A PATH without any sudo: the stand-ins and links to the few programs setup needs.
        mkdir -p "$work/nosudo"
        for tool in bash grep dpkg-query cat dirname env; do ln -sf "$(command -v $tool)" "$work/nosudo/$tool"; done
        cp "$work/bin/id" "$work/bin/apt-get" "$work/nosudo/"
        path=$work/nosudo
    fi
    err=$(PATH=$path "$work/scripts/setup" 2>&1 >"$work/out")
    status=$?
    [ $status = 1 ] || fail "($with_sudo sudo) setup exits with $status, not 1"
    [ ! -s "$work/out" ] || fail "($with_sudo sudo) setup writes to standard output: $(cat "$work/out")"
    [ ! -e "$work/apt-get-ran" ] || fail "($with_sudo sudo) setup ran apt-get"
    if [ $with_sudo = yes ]; then command="  sudo apt-get install pictavo-no-such-package"
    else command="  su -c 'apt-get install pictavo-no-such-package'"; fi
    expected=$(printf 'setup: missing packages; install them with:\n%s' "$command")
    [ "$err" = "$expected" ] || fail "($with_sudo sudo) setup says:
$err
instead of:
$expected"
done

[ $failed = 0 ] && echo "check-setup: setup prints the command to run and installs nothing"
exit $failed
