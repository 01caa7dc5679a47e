#!/usr/bin/env bash
# Time-stretch quality beside other programs on the same material: a
# sustained chord (with a slow tremolo) and a drum loop at 120 BPM, 10 s of
# 44.1 kHz 16-bit mono each, stretched by 0.8, 1.25 and 2.0. For each output
# bench_stretch_quality gives the length error, the spectral flux and the
# discontinuity figure (defined in bench/stretch_quality.cpp; lower is
# smoother, the input's own figure is the floor).
#
# Usage: bench/stretch_quality.sh [BUILD_DIR]   (default build/release)
# Builds nothing: BUILD_DIR must hold bench/bench_offline_tool and
# bench/bench_stretch_quality. Needs sox; soundstretch and rubberband are
# measured when installed (scripts/setup).
set -euo pipefail

build=${1:-build/release}
tool=$build/bench/bench_offline_tool
measure=$build/bench/bench_stretch_quality
for p in "$tool" "$measure"; do
    [ -x "$p" ] || { echo "no $p: build it first" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gen() { sox -V1 -n -r 44100 -c 1 -b 16 "$@"; }
gen "$dir/sustained.wav" synth 10 sine 220 sine 277.2 sine 329.6 sine 440 remix - tremolo 0.5 20 vol 0.5
# Kick (a falling sine) on every beat, a noise snare on 2 and 4, closed hats on
# the eighths: one bar, repeated.
gen "$dir/kick.wav" synth 0.5 sine 120-45 fade q 0.001 0.5 0.4 vol 0.8
gen "$dir/snare.wav" synth 0.5 whitenoise fade q 0.001 0.5 0.45 vol 0.35
gen "$dir/hat.wav" synth 0.25 whitenoise highpass 7000 fade q 0.001 0.25 0.2 vol 0.2
gen "$dir/rest.wav" trim 0 0.5
sox -V1 "$dir/kick.wav" "$dir/kick.wav" "$dir/kick.wav" "$dir/kick.wav" "$dir/kicks.wav"
sox -V1 "$dir/rest.wav" "$dir/snare.wav" "$dir/rest.wav" "$dir/snare.wav" "$dir/snares.wav"
sox -V1 "$dir/hat.wav" "$dir/hat.wav" "$dir/hat.wav" "$dir/hat.wav" "$dir/hat.wav" "$dir/hat.wav" \
    "$dir/hat.wav" "$dir/hat.wav" "$dir/hats.wav"
sox -V1 -m "$dir/kicks.wav" "$dir/snares.wav" "$dir/hats.wav" "$dir/bar.wav"
sox -V1 "$dir/bar.wav" "$dir/drums.wav" repeat 4

printf '| material | factor | program | length error (frames) | flux x1000 (in) | disc dB (in) |\n'
printf '|---|---|---|---|---|---|\n'
for material in sustained drums; do
    in=$dir/$material.wav
    for factor in 0.8 1.25 2.0; do
        tempo=$(echo "1 / $factor" | bc -l)
        percent=$(echo "(1 / $factor - 1) * 100" | bc -l)
        run() {
            local name=$1
            shift
            if "$@" >/dev/null 2>&1; then
                read -r err fo fi do di < <("$measure" "$in" "$dir/out.wav" "$factor")
                printf '| %s | %s | %s | %s | %s (%s) | %s (%s) |\n' "$material" "$factor" "$name" \
                    "$err" "$fo" "$fi" "$do" "$di"
            else
                printf '| %s | %s | %s | failed | | |\n' "$material" "$factor" "$name"
            fi
        }
        run "ours" "$tool" stretch "$in" "$dir/out.wav" "$factor"
        if command -v soundstretch >/dev/null; then
            run "soundstretch -tempo=$(printf %.1f "$percent")" \
                soundstretch "$in" "$dir/out.wav" -tempo="$percent"
        fi
        if command -v rubberband >/dev/null; then
            run "rubberband -T $(printf %.3f "$tempo")" rubberband -q -T "$tempo" "$in" "$dir/out.wav"
        fi
        run "sox tempo $(printf %.3f "$tempo")" sox -V1 "$in" "$dir/out.wav" tempo "$tempo"
    done
done
