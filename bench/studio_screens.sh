#!/bin/sh
# Screenshots of the studio's pages on the demo mix, at 8, 16 and 24 bits:
# the mixing page, its help picture, the menu, exit and studio pages, and the
# mixing page while the demo performance plays (lit pads, meters, beat lamps).
# Runs headless (offscreen video, dummy audio) with the first-run help boxes
# switched off in a registry of its own and the splash hold skipped.
# Usage: bench/studio_screens.sh [BUILD_DIR] [OUT_DIR]
#        (defaults build/release, else the newest build/*/korvan; build/screens)
set -e
build=$1
if [ -z "$build" ]; then
    if [ -x build/release/korvan ]; then
        build=build/release
    else
        build=$(ls -td build/*/korvan 2>/dev/null | head -n 1 | xargs -r dirname)
    fi
fi
out=${2:-build/screens}
korvan="$build/korvan"
[ -n "$build" ] && [ -x "$korvan" ] || { echo "no korvan program in ${build:-build/}"; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
korvan=$(cd "$(dirname "$korvan")" && pwd)/korvan
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
cat > "$config/registry.txt" <<'REG'
; Korvan Studio settings
[Software\Korvan Technologies, Inc.\Korvan Zeduzu RI\HelpDlgs]
OpenMixTemplate=0
PlayAndRecord=0
Tips=0
Export=0
REG
# shot NAME DEPTH MS OPTIONS...: one run that leaves NAME-DEPTH.png after MS.
shot() {
    name=$1 depth=$2 ms=$3
    shift 3
    env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software \
        SDL_FRAMEBUFFER_ACCELERATION=0 \
        KORVAN_CONFIG_DIR="$config" KORVAN_NO_SPLASH_HOLD=1 KORVAN_DISPLAY_DEPTH="$depth" \
        "$korvan" "$@" --screenshot "$out/$name-$depth.png" --quit-after "$ms" \
        >/dev/null 2>"$out/$name-$depth.log" || echo "$name at $depth bits: exit code $?"
    [ -s "$out/$name-$depth.log" ] || rm -f "$out/$name-$depth.log"
    [ -f "$out/$name-$depth.png" ] || echo "$name at $depth bits: no screenshot"
}
for depth in 8 16 24; do
    for page in mixing help menu exit studio; do
        shot "$page" "$depth" 600 --page "$page"
    done
    shot playing "$depth" 12000 --play
done
ls "$out"/*.png
