#!/usr/bin/env bash
# Installing into a user's prefix keeps the file manager the folders' default: a desktop whose only
# entry for folders is a file manager's in the system data folders, with no defaults list anywhere,
# gets Pictavo installed into the user's data home (as "cmake --install build --prefix ~/.local"
# does). Then xdg-mime and GIO still name the file manager as the default, and GIO lists Pictavo
# among the programs registered for folders. Without any file manager, the install writes no
# default. Everything, the user's home included, is a temporary folder.
#
#   check-folder-default.sh BUILD_DIR
set -uo pipefail
build=$1
failed=0
fail() { echo "check-folder-default: $*" >&2; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the command as the user of the home folder $home, on a desktop that xdg-mime and GIO do not
# know (so both use the freedesktop rules), with the system data in $system.
as_user() {
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
        -u GNOME_DESKTOP_SESSION_ID -u XDG_SESSION_DESKTOP -u DESTDIR \
        HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_DIRS="$system" XDG_CONFIG_DIRS="$work/no-system-config" PATH="$home/.local/bin:$PATH" "$@"
}
xdg_default() { as_user xdg-mime query default inode/directory 2>&1; }
gio_default() { as_user gio mime inode/directory 2>&1 | sed -n 's/^Default application for .*: //p'; }

# A file manager in the system's data, found as a real system's is: through its desktop database.
home=$work/home system=$work/system
mkdir -p "$home" "$system/applications"
cat >"$system/applications/org.example.Files.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Files
Exec=true %U
MimeType=inode/directory;
ENTRY
update-desktop-database -q "$system/applications"
fm=org.example.Files.desktop
[ "$(xdg_default)" = $fm ] || fail "before installing, xdg-mime names '$(xdg_default)', not the file manager"
[ "$(gio_default)" = $fm ] || fail "before installing, GIO names '$(gio_default)', not the file manager"

if ! out=$(as_user cmake --install "$build" --prefix "$home/.local" 2>&1); then
    fail "cmake --install failed: $out"
fi
[ "$(xdg_default)" = $fm ] || fail "after installing, xdg-mime names '$(xdg_default)' for folders, not $fm"
[ "$(gio_default)" = $fm ] || fail "after installing, GIO names '$(gio_default)' for folders, not $fm"
registered=$(as_user gio mime inode/directory 2>&1)
grep -q -P '^\tcom\.corvane\.Pictavo\.desktop$' <<<"${registered#*Registered applications:}" \
    || fail "GIO does not list Pictavo for folders: $registered"
# The install says what it did in one line, which names the file manager.
[ "$(grep -c -F "$fm" <<<"$out")" = 1 ] || fail "the install does not say in one line that folders stay with $fm: $out"
# A second install finds the default in place and leaves it.
out=$(as_user cmake --install "$build" --prefix "$home/.local" 2>&1) || fail "a second cmake --install failed: $out"
grep -q -F "$fm" <<<"$out" && fail "a second install writes the default again: $out"
[ "$(xdg_default)" = $fm ] || fail "after a second install, xdg-mime names '$(xdg_default)'"

# No file manager at all: Pictavo is all there is for folders, and no defaults list is written.
home=$work/bare-home system=$work/bare-system
mkdir -p "$home" "$system"
out=$(as_user cmake --install "$build" --prefix "$home/.local" 2>&1) || fail "cmake --install (no file manager) failed: $out"
found=$(find "$home" -name mimeapps.list)
[ -z "$found" ] || fail "with no file manager, the install wrote a defaults list: $found"
grep -q "inode/directory" <<<"$out" && fail "with no file manager, the install speaks of a default: $out"

[ $failed = 0 ] && echo "check-folder-default: folders stay with the file manager; Pictavo is offered for them"
exit $failed
