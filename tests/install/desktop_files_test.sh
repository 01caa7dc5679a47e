#!/usr/bin/env bash
# desktop_files_test.sh BUILD_DIR
# The installed launcher, AppStream data and file types, checked by the
# desktop's own tools: the two stored formats are known by name and by their
# first bytes alone.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=$1
prefix="$scratch/prefix"
install_prefix "$build" "$prefix"

desktop-file-validate "$prefix/share/applications/korvan.desktop" || fail "desktop-file-validate"
for f in "$prefix"/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$f" || fail "appstreamcli validate $f"
done

update-mime-database "$prefix/share/mime" || fail "update-mime-database"
export XDG_DATA_DIRS="$prefix/share"
export XDG_DATA_HOME="$scratch/nothing"
# xdg-mime asks the desktop's own reader of the database (GLib's, through
# gio) on a GNOME desktop; its generic path asks `file`, which has no
# database of types to be taught.
export XDG_CURRENT_DESKTOP=GNOME
command -v gio >/dev/null || fail "gio (libglib2.0-bin) is needed to read the type database"
samples="$scratch/samples"
mkdir -p "$samples"
cp "$prefix/share/korvan/Mixes/demo.mix" "$samples/demo.mix"
cp "$prefix/share/korvan/Tracks/Kick.trk" "$samples/Kick.trk"
# The same bytes under names that say nothing: only the magic can tell.
cp "$samples/demo.mix" "$samples/mix-without-extension"
cp "$samples/Kick.trk" "$samples/track-without-extension"
check() {
  local file=$1 want=$2 got
  got=$(xdg-mime query filetype "$file") || fail "xdg-mime query filetype $file"
  [ "$got" = "$want" ] || fail "$(basename "$file"): $got, not $want"
}
check "$samples/demo.mix" application/x-korvan-mix
check "$samples/Kick.trk" application/x-korvan-track
check "$samples/mix-without-extension" application/x-korvan-mix
check "$samples/track-without-extension" application/x-korvan-track
echo "desktop files valid; .mix and .trk known"
