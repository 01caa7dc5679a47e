#!/usr/bin/env bash
# Our offline routines beside other programs on the same 30-second 44.1 kHz
# 16-bit mono WAV file, each run as a separate program from file to file, so
# both sides pay for start-up and file I/O. All runs are pinned to one core
# (when taskset is there). Ratio = our time / the peer's time: below 1 is faster.
#
# Usage: bench/offline_vs_peers.sh [BUILD_DIR]   (default build/release)
# Builds nothing: BUILD_DIR must hold bench/bench_offline_tool. Needs sox;
# soundstretch and rubberband are compared when installed (scripts/setup).
set -euo pipefail

build=${1:-build/release}
tool=$build/bench/bench_offline_tool
[ -x "$tool" ] || { echo "no $tool: build the bench_offline_tool target first" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
runs=${RUNS:-5}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
in=$dir/in.wav
# A chord with a tremolo, and a beat of noise bursts with a sharp attack on
# every quarter at 120 BPM, mixed.
sox -V1 -n -r 44100 -c 1 -b 16 "$dir/chord.wav" synth 30 sine 220 sine 277.2 sine 329.6 sine 440 \
    remix - tremolo 3 40 vol 0.5
sox -V1 -n -r 44100 -c 1 -b 16 "$dir/hit.wav" synth 0.5 whitenoise fade q 0.002 0.5 0.45 vol 0.4
sox -V1 "$dir/hit.wav" "$dir/beat.wav" repeat 59
sox -V1 -m "$dir/chord.wav" "$dir/beat.wav" "$in" trim 0 30

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

# Best wall time of $runs runs, in milliseconds.
best_ms() {
    local best=
    for _ in $(seq "$runs"); do
        local start end ms
        start=$(date +%s%N)
        "${pin[@]}" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

printf '%-34s %-28s %9s %9s %7s\n' "routine" "peer" "ours ms" "peer ms" "ratio"
row() {
    local label=$1 peer=$2 ours=$3 theirs=$4
    printf '%-34s %-28s %9d %9d %7.2f\n' "$label" "$peer" "$ours" "$theirs" \
        "$(echo "$ours / ($theirs + 0.0001)" | bc -l)"
}

# Three half steps up, rate kept (the pitch shift's resampler).
ours=$(best_ms "$tool" speed "$in" "$dir/o.wav" 0.8408964)
row "resample x0.8409 (pitch +3)" "sox speed 300c" "$ours" "$(best_ms sox -V1 "$in" "$dir/p.wav" speed 300c)"
# 44.1 kHz to 48 kHz.
ours=$(best_ms "$tool" rate "$in" "$dir/o.wav" 48000)
row "resample 44100 -> 48000" "sox rate (-h)" "$ours" "$(best_ms sox -V1 "$in" -r 48000 "$dir/p.wav" rate)"
row "resample 44100 -> 48000" "sox rate -q" "$ours" "$(best_ms sox -V1 "$in" -r 48000 "$dir/p.wav" rate -q)"
# Longer by 1.25 (tempo 0.8) and shorter by 0.8 (tempo 1.25).
for pair in "1.25 0.8 -20" "0.8 1.25 25"; do
    set -- $pair
    ours=$(best_ms "$tool" stretch "$in" "$dir/o.wav" "$1")
    if command -v soundstretch >/dev/null; then
        row "time stretch x$1" "soundstretch -tempo=$3" "$ours" \
            "$(best_ms soundstretch "$in" "$dir/p.wav" -tempo="$3")"
    fi
    if command -v rubberband >/dev/null; then
        row "time stretch x$1" "rubberband -T $2" "$ours" \
            "$(best_ms rubberband -q -T "$2" "$in" "$dir/p.wav")"
    fi
    row "time stretch x$1" "sox tempo $2" "$ours" "$(best_ms sox -V1 "$in" "$dir/p.wav" tempo "$2")"
done
# The Reverb effect's defaults (and its 3-second tail) against sox's reverb.
ours=$(best_ms "$tool" reverb "$in" "$dir/o.wav")
row "reverb (defaults, +3 s tail)" "sox reverb" "$ours" "$(best_ms sox -V1 "$in" "$dir/p.wav" reverb)"
