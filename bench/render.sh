#!/bin/sh
# Times `korvan render` of the demo mix in times real time, and side by side
# in the same run sox mixing sixteen one-minute stereo stems into one file
# (`sox -m`), the nearest outside peer of a sixteen-track offline mix.
# Each figure is the best of five runs and includes starting the program and
# the file I/O (korvan also loads the mix and its sixteen tracks).
# Usage: bench/render.sh [BUILD_DIR]   (default build/release)
set -e
build=${1:-build/release}
korvan="$build/korvan"
mix="$build/Mixes/demo.mix"
[ -x "$korvan" ] || { echo "no korvan program in $build"; exit 1; }
[ -f "$mix" ] || { echo "no demo mix in $build/Mixes"; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

now() { date +%s.%N; }
best=""
# best_of N command...: the shortest wall time of N runs, in seconds.
best_of() {
    runs=$1
    shift
    best=""
    i=0
    while [ $i -lt "$runs" ]; do
        start=$(now)
        "$@" >/dev/null 2>&1
        end=$(now)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
        i=$((i + 1))
    done
}

best_of 5 "$korvan" render "$mix" "$dir/demo.wav"
korvan_s=$best
bytes=$(stat -c %s "$dir/demo.wav")
audio_s=$(echo "($bytes - 46) / 176400" | bc -l)
korvan_x=$(echo "$audio_s / $korvan_s" | bc -l)

n=0
while [ $n -lt 16 ]; do
    f1=$((110 + 55 * n))
    sox -V1 -n -r 44100 -c 2 -b 16 "$dir/stem$n.wav" synth 60 sine $f1 sine $((f1 * 3 / 2)) vol 0.5
    n=$((n + 1))
done
best_of 5 sox -V1 -m "$dir"/stem*.wav "$dir/mixed.wav"
sox_s=$best
sox_x=$(echo "60 / $sox_s" | bc -l)

printf 'korvan render demo.mix: %.1f s of audio in %.3f s: %.0f x real time\n' "$audio_s" "$korvan_s" "$korvan_x"
printf 'sox -m 16 one-minute stems: 60.0 s of audio in %.3f s: %.0f x real time\n' "$sox_s" "$sox_x"
printf 'korvan / sox: %.2f\n' "$(echo "$korvan_x / $sox_x" | bc -l)"
