#!/usr/bin/env bash
# Installs a build into a staging folder as a package build would (DESTDIR, prefix /usr), then
# checks what arrived: exactly the expected files with their modes, a desktop entry and metainfo
# that the desktop's own validators accept, a man page groff reads without a warning, the
# project's version in the metainfo and the man page. Then installs it into a home folder's prefix
# and asks GIO which programs open folders.
#
#   check-install.sh BUILD_DIR STAGE_DIR EXPECTED_LIST VERSION
#
# The staged tree stays behind for the launch test, which starts the installed program.
set -uo pipefail
build=$1 stage=$2 expected=$3 version=$4
failed=0
fail() { echo "check-install: $*" >&2; failed=1; }

rm -rf "$stage"
if ! DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage.log" 2>&1; then
    cat "$stage.log" >&2
    echo "check-install: cmake --install failed" >&2
    exit 1
fi

listed=$(cd "$stage" && find . \( -type f -o -type l \) -printf '%P %m\n' | LC_ALL=C sort)
if ! diff -u <(grep -v -E '^\s*(#|$)' "$expected" | LC_ALL=C sort) <(printf '%s\n' "$listed") >&2; then
    fail "the installed files differ from $expected (- expected, + installed)"
fi

share=$stage/usr/share
desktop=$share/applications/com.corvane.Pictavo.desktop
metainfo=$share/metainfo/com.corvane.Pictavo.metainfo.xml
man_page=$share/man/man1/pictavo.1

# desktop-file-validate exits 0 on warnings; a warning here is a fault too.
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
fi
# validate-tree also checks that the metainfo's desktop entry and icon are installed beside it.
# Pedantic hints count as faults too, but for one: the id keeps the capitals of the application's
# signature, as the desktop entry's file name and the users' folder associations do.
out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "appstreamcli validate rejects the metainfo"
if grep -E '^[EWIP]: ' <<<"$out" | grep -v -q -E '^P: com\.corvane\.Pictavo:[0-9]+: cid-contains-uppercase-letter '; then
    fail "appstreamcli validate --pedantic: $out"
fi
appstreamcli validate-tree --no-net "$stage/usr" >&2 \
    || fail "appstreamcli validate-tree rejects the installed tree"
# What a distribution's catalogue is made from: compose reads the metainfo, the desktop entry and
# the icons (sniffing their types) from the staged tree, and fails on anything it cannot read.
catalog=$(mktemp -d)
if ! out=$(appstreamcli compose --no-net --print-report=full --result-root="$catalog" --origin=pictavo \
               "$stage" 2>&1) || grep -q -E '^\s*[EW]: ' <<<"$out"; then
    fail "appstreamcli compose: $out"
fi
for size in 64x64 128x128; do
    [ -f "$catalog/usr/share/swcatalog/icons/pictavo/$size/com.corvane.Pictavo.png" ] \
        || fail "appstreamcli compose made no $size icon for the catalogue"
done
rm -rf "$catalog"

# Each hicolor PNG is as large as its folder says (the width and height in the PNG's header).
for png in "$share"/icons/hicolor/*x*/apps/com.corvane.Pictavo.png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    read -r width height < <(od -A n -t u1 -j 16 -N 8 "$png" \
        | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "${width}x$height" = "$folder" ] || fail "$png is ${width}x$height"
done

if ! out=$(LC_ALL=C.UTF-8 groff -man -ww -z "$man_page" 2>&1) || [ -n "$out" ]; then
    fail "groff warns about the man page: $out"
fi
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q "\"Pictavo $version\"" "$man_page" || fail "the man page's header does not say Pictavo $version"

# Straight into a home folder's prefix, as "cmake --install build --prefix ~/.local" does: the
# install refreshes the desktop database there, and GIO (what GNOME's and Xfce's file managers ask
# for "Open With") then offers Pictavo for folders to a user whose data home is that prefix.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# As that user, so that the install's look at the folders' default reads no real user's settings.
as_user() {
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" PATH="$home/.local/bin:$PATH" \
        XDG_DATA_HOME="$home/.local/share" XDG_DATA_DIRS="$home/no-system-data" \
        XDG_CONFIG_HOME="$home/.config" XDG_CONFIG_DIRS="$home/no-system-config" "$@"
}
if ! as_user cmake --install "$build" --prefix "$home/.local" >"$stage.home.log" 2>&1; then
    cat "$stage.home.log" >&2
    fail "cmake --install into a home folder's prefix failed"
fi
[ -f "$home/.local/share/applications/mimeinfo.cache" ] || fail "the install left no desktop database cache"
if ! out=$(as_user gio mime inode/directory 2>&1) \
   || ! grep -q -P '^\tcom\.corvane\.Pictavo\.desktop$' <<<"${out#*Registered applications:}"; then
    fail "GIO does not offer Pictavo for folders: $out"
fi

[ $failed = 0 ] && echo "check-install: $(wc -l <<<"$listed") files installed and valid"
exit $failed
