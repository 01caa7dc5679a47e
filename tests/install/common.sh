# What the install tests share: a scratch folder, the install into a prefix
# in it, and running a command as a user who owns nothing of the tree.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d /tmp/korvan_install_XXXXXX)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
# Other users walk into it to reach the tree and their homes.
chmod 755 "$scratch"

install_prefix() {
  local build=$1 prefix=$2
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install"; }
}

# as_user UID COMMAND...: runs COMMAND as UID (root drops to it; anyone else
# already is an ordinary user and runs it as it is).
as_user() {
  local uid=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
  else
    "$@"
  fi
}

# A home of its own for UID, with XDG folders inside it; the first-run help
# boxes already seen, the settings otherwise those of a first run.
make_home() {
  local uid=$1 home=$2
  mkdir -p "$home/.config/korvan" "$home/runtime" "$home/Music"
  chmod 700 "$home/runtime"
  printf '%s\n' '[Software\Korvan Technologies, Inc.\Korvan Zeduzu RI\HelpDlgs]' \
    OpenMixTemplate=0 PlayAndRecord=0 Tips=0 Export=0 >"$home/.config/korvan/registry.txt"
  if [ "$(id -u)" -eq 0 ]; then chown -R "$uid:$uid" "$home"; fi
}
