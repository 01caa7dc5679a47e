#!/usr/bin/env bash
# install_test.sh BUILD_DIR BUILT_KORVAN
# Installs into a prefix, copies it elsewhere read-only, and runs the copy as
# users who cannot write to it: the demo renders byte for byte as the build
# tree renders it, the studio starts and quits without a KORVAN_HOME, its
# settings land in the user's own folders, and two users run the one tree at
# once while a second studio of the same user is refused.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=$1
built=$2

install_prefix "$build" "$scratch/prefix"
for f in bin/korvan share/korvan/Drivers/korpal24.mdf share/korvan/Drivers/Default.prf \
  share/korvan/Drivers/registry.txt share/korvan/Tracks/Kick.trk share/korvan/Mixes/demo.mix \
  share/applications/korvan.desktop share/mime/packages/korvan.xml \
  share/icons/hicolor/256x256/apps/korvan.png share/man/man1/korvan.1; do
  [ -f "$scratch/prefix/$f" ] || fail "not installed: $f"
done
ls "$scratch/prefix/share/metainfo/"*.metainfo.xml >/dev/null || fail "no AppStream data"
ls "$scratch/prefix/share/korvan/Effects/"*.rfx >/dev/null || fail "no effect presets"
# The built-in demo names its files relative to the program folder.
if grep -aq "$build" "$scratch/prefix/share/korvan/Mixes/demo.mix" \
  "$scratch/prefix/share/korvan/Drivers/Default.prf"; then
  fail "the demo mix or preferences hold build-folder paths"
fi

# Relocated: the prefix moved after install, owned by root (or by this user
# without write rights), nothing in it writable.
tree="$scratch/elsewhere/tree"
mkdir -p "$scratch/elsewhere"
cp -a "$scratch/prefix" "$tree"
chmod -R a-w,a+rX "$tree"
korvan="$tree/bin/korvan"

uid_a=65534
uid_b=65533
[ "$(id -u)" -eq 0 ] || uid_a=$(id -u)
home_a="$scratch/home_a"
home_b="$scratch/home_b"
make_home "$uid_a" "$home_a"
make_home "$uid_b" "$home_b"

user_env() {
  local home=$1
  echo env -u KORVAN_HOME -u KORVAN_CONFIG_DIR -u XDG_MUSIC_DIR HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" \
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software \
    SDL_FRAMEBUFFER_ACCELERATION=0 KORVAN_NO_SPLASH_HOLD=1
}

# The demo renders from the read-only tree as the build tree renders it.
(cd "$build" && KORVAN_HOME= KORVAN_CONFIG_DIR="$scratch/build_config" XDG_RUNTIME_DIR= \
  "$built" render Mixes/demo.mix "$scratch/built.wav") >/dev/null 2>&1 ||
  fail "the build tree's render"
(cd "$home_a" && as_user "$uid_a" $(user_env "$home_a") "$korvan" render \
  "$tree/share/korvan/Mixes/demo.mix" "$home_a/demo.wav") >"$scratch/render.log" 2>&1 ||
  { cat "$scratch/render.log" >&2; fail "render from the installed tree"; }
cmp "$scratch/built.wav" "$home_a/demo.wav" || fail "the installed render differs"

# The MIDI export goes beside the name given, not into the program folder.
(cd "$home_a" && as_user "$uid_a" $(user_env "$home_a") "$korvan" render \
  "$tree/share/korvan/Mixes/demo.mix" "$home_a/out/set.sf2") >"$scratch/midi.log" 2>&1 ||
  { cat "$scratch/midi.log" >&2; fail "MIDI export from the installed tree"; }
[ -s "$home_a/out/set.mid" ] && [ -s "$home_a/out/set.sf2" ] || fail "set.mid and set.sf2 beside OUT"

# The studio, headless, on the demo mix, ended by its script.
printf 'at 2500 close\n' >"$scratch/quit.txt"
chmod 644 "$scratch/quit.txt"
studio() {
  local uid=$1 home=$2 log=$3
  # A studio that never ends is a failure, not a hang.
  (cd "$home" && as_user "$uid" $(user_env "$home") timeout 60 "$korvan" \
    --input-script "$scratch/quit.txt" >"$log" 2>&1)
}
studio "$uid_a" "$home_a" "$scratch/studio_a.log" ||
  { cat "$scratch/studio_a.log" >&2; fail "the installed studio did not start and quit"; }
if grep -q "Korvan Studio Error\|missing" "$scratch/studio_a.log"; then
  cat "$scratch/studio_a.log" >&2
  fail "the installed studio did not find all of its files"
fi
[ -f "$home_a/.config/korvan/Default.prf" ] || fail "preferences not seeded in the user's folder"
cmp "$tree/share/korvan/Drivers/Default.prf" "$home_a/.config/korvan/Default.prf" ||
  fail "the seeded preferences are not the program folder's"

# Two users at once on the one tree both start; the same user twice does not.
printf 'at 6000 close\n' >"$scratch/long.txt"
chmod 644 "$scratch/long.txt"
(cd "$home_a" && as_user "$uid_a" $(user_env "$home_a") timeout 60 "$korvan" --input-script \
  "$scratch/long.txt" >"$scratch/long_a.log" 2>&1) &
first=$!
# Once the kernel lists a lock on the lock file (left by the run above), the
# first studio holds it.
lock="$home_a/runtime/korvan/studio.lock"
held=0
for _ in $(seq 1 200); do
  if [ -e "$lock" ] && grep -q "FLOCK.*:$(stat -c %i "$lock") " /proc/locks; then
    held=1
    break
  fi
  sleep 0.1
done
[ "$held" -eq 1 ] || { cat "$scratch/long_a.log" >&2; fail "the first studio never took its lock"; }
status=0
studio "$uid_a" "$home_a" "$scratch/second_a.log" || status=$?
if [ "$(id -u)" -eq 0 ]; then
  studio "$uid_b" "$home_b" "$scratch/studio_b.log" ||
    { cat "$scratch/studio_b.log" >&2; fail "a second user's studio did not start"; }
fi
wait "$first" || { cat "$scratch/long_a.log" >&2; fail "the first studio"; }
[ "$status" -eq 1 ] || { cat "$scratch/second_a.log" >&2; fail "second studio of one user: exit $status"; }
grep -q "Korvan Studio Error Message #237" "$scratch/second_a.log" ||
  { cat "$scratch/second_a.log" >&2; fail "second studio of one user: no message 237"; }
echo "installed tree: renders, starts, keeps to the user's folders"
