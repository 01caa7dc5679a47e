#!/bin/sh
# Times the sox program's rate effect on the conversions bench_resampler runs
# (ten seconds of a tone); the times include starting sox and the file I/O.
# Usage: bench/resampler_vs_sox.sh
set -e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for case in "22050 44100 1" "22050 44100 2" "48000 44100 1" "96000 44100 1" "8000 44100 1"; do
    set -- $case
    sox -V1 -n -r "$1" -c "$3" -b 16 "$dir/in.wav" synth 10 sine 271 vol 0.5
    start=$(date +%s.%N)
    for i in 1 2 3 4 5; do sox -V1 "$dir/in.wav" -r "$2" "$dir/out.wav" rate; done
    end=$(date +%s.%N)
    echo "$1 -> $2, $3 ch: sox rate $(echo "($end - $start) * 1000 / 5" | bc -l | cut -c1-6) ms per 10 s"
    start=$(date +%s.%N)
    for i in 1 2 3 4 5; do sox -V1 "$dir/in.wav" -r "$2" "$dir/out.wav" rate -q; done
    end=$(date +%s.%N)
    echo "$1 -> $2, $3 ch: sox rate -q $(echo "($end - $start) * 1000 / 5" | bc -l | cut -c1-6) ms per 10 s"
done
