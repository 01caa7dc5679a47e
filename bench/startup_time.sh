#!/bin/sh
# Start-up time of the studio to its first drawn mixing page on the demo mix,
# with the splash hold switched off (KORVAN_NO_SPLASH_HOLD=1), headless
# (offscreen video, dummy audio). Each run starts the program, opens the demo
# mix, draws the mixing page, and closes at the first idle step of the main
# loop (--quit-after 0), so the figure also holds the teardown: an upper
# bound. hyperfine when installed, else ten runs timed with date.
# Usage: bench/startup_time.sh [BUILD_DIR]   (default build/release)
set -e
build=${1:-build/release}
korvan="$build/korvan"
[ -x "$korvan" ] || { echo "no korvan program in $build"; exit 1; }
[ -f "$build/Mixes/demo.mix" ] || { echo "no demo mix in $build/Mixes"; exit 1; }
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
# No first-run help boxes: they would wait for an answer.
cat > "$config/registry.txt" <<'REG'
[Software\Korvan Technologies, Inc.\Korvan Zeduzu RI\HelpDlgs]
OpenMixTemplate=0
PlayAndRecord=0
Tips=0
Export=0
REG
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software
export SDL_FRAMEBUFFER_ACCELERATION=0
export KORVAN_NO_SPLASH_HOLD=1 KORVAN_CONFIG_DIR="$config"
run="$korvan --quit-after 0"
if command -v hyperfine >/dev/null; then
    hyperfine --warmup 2 --runs 10 "$run"
    exit 0
fi
"$korvan" --quit-after 0 >/dev/null 2>&1  # warm the file cache
total=0 best="" worst=0 i=0
while [ $i -lt 10 ]; do
    start=$(date +%s%N)
    $run >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    total=$((total + ms))
    [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
    [ "$ms" -gt "$worst" ] && worst=$ms
    i=$((i + 1))
done
echo "start-up to the first mixing page on the demo mix, 10 runs:"
echo "  mean $((total / 10)) ms, best $best ms, worst $worst ms"
