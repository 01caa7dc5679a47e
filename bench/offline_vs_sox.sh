#!/bin/sh
# Times the sox program's tempo and pitch effects on ten seconds of 44.1 kHz
# mono (a four-note chord), for a side-by-side figure with bench_offline_dsp
# (BM_TimeStretch/125 and BM_PitchShiftWithTimeCorrection, BM_PhaseVocoderPitch).
# The times include starting sox and the file I/O.
# Usage: bench/offline_vs_sox.sh
set -e
command -v sox >/dev/null || { echo "sox is not installed"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -V1 -n -r 44100 -c 1 -b 16 "$dir/in.wav" synth 10 sine 220 sine 277.2 sine 329.6 sine 440 remix - vol 0.8
time_it() {
    label=$1
    shift
    start=$(date +%s.%N)
    for i in 1 2 3 4 5; do sox -V1 "$dir/in.wav" "$dir/out.wav" "$@"; done
    end=$(date +%s.%N)
    ms=$(echo "($end - $start) * 1000 / 5" | bc -l)
    echo "$label: $(echo "$ms" | cut -c1-7) ms per 10 s, $(echo "10000 / $ms" | bc -l | cut -c1-6) x realtime"
}
time_it "sox tempo 1.25" tempo 1.25
time_it "sox pitch 300" pitch 300
