#!/usr/bin/env bash
# A soak of live play, outside the test run: the studio headless on the demo
# mix for MINUTES (default 30) under seeded random live input (pads of both
# rings, the lock, the modifiers, banks, scenes, the knobs' keys, the X/Y pad
# by mouse, record and replay, Save Mix), on the sanitizer
# build. At the end it checks: the studio ended by itself with status 0; no
# leak and no sanitizer report; nothing about an underrun on stderr; no hung
# note (after the last Esc the song is stopped, every track state word idle
# and the output closed, as the studio closes it once no voice sounds); the
# memory in use flat after the first
# minute (at most 10 % and 16 MB above its size then). It prints the figures.
# Usage: bench/soak.sh [MINUTES] [SEED] [BUILD_DIR]   (default 30 1 build/asan)
set -euo pipefail
minutes=${1:-30}
seed=${2:-1}
build=${3:-build/asan}
korvan="$build/korvan"
[ -x "$korvan" ] || { echo "soak: no korvan program in $build"; exit 1; }
[ -f "$build/Mixes/demo.mix" ] || { echo "soak: no demo mix in $build/Mixes"; exit 1; }
build=$(cd "$build" && pwd)
work=$(mktemp -d)
[ -n "${SOAK_KEEP:-}" ] && echo "soak: keeping $work" || trap 'rm -rf "$work"' EXIT

# A program folder of its own: the build's pictures, tracks and effects, a
# copy of the demo mix to save over.
home="$work/home"
mkdir -p "$home/Drivers" "$home/Mixes" "$work/config"
# Copies of the pictures: the studio opens them exclusively, so a soak keeps
# clear of the test run and of other studios.
for f in "$build"/Drivers/*; do
    [ "$(basename "$f")" != Default.prf ] && cp -r "$f" "$home/Drivers/"
done
ln -s "$build/Effects" "$home/Effects"
ln -s "$build/Tracks" "$home/Tracks"
cp "$build/Mixes/demo.mix" "$home/Mixes/demo.mix"
cat > "$work/config/registry.txt" <<'REG'
[Software\Korvan Technologies, Inc.\Korvan Zeduzu RI\HelpDlgs]
OpenMixTemplate=0
PlayAndRecord=0
Tips=0
Export=0
REG

python3 - "$minutes" "$seed" > "$work/script.txt" <<'GEN'
import random, sys
minutes, seed = float(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
end = int(minutes * 60000)
pads = [ord(c) for c in "IOLMJUERFVCXSW"] + [190, 188]  # both rings
held = {}
lines = ["at 300 key 13 down", "at 330 key 13 up"]  # play
t = 1000
def key(at, vk, down): lines.append(f"at {at} key {vk} {'down' if down else 'up'}")
def tap(at, vk, hold=40): key(at, vk, True); key(at + hold, vk, False)
def ctrl(at, vk): key(at, 17, True); tap(at + 20, vk); key(at + 100, 17, False)
def spot(v, low, high): return max(low, min(high, v))
next_dump = 10000
while t < end - 10000:
    r = rng.random()
    if r < 0.45:                      # a pad, held for a while
        vk = rng.choice(pads)
        if vk not in held:
            key(t, vk, True)
            held[vk] = t + rng.randint(30, 1500)
    elif r < 0.52: tap(t, 32)         # lock what is held
    elif r < 0.58: tap(t, 9, rng.randint(50, 800))     # modifier B
    elif r < 0.64: tap(t, 109, rng.randint(50, 800))   # the break
    elif r < 0.68: tap(t, 107, rng.randint(50, 400))   # bank
    elif r < 0.73:                    # a scene, stored or applied
        f = 112 + rng.randint(0, 7)
        if rng.random() < 0.3:
            key(t, 16, True); tap(t + 20, f); key(t + 80, 16, False)
        else:
            tap(t, f)
    elif r < 0.80: tap(t, rng.choice([37, 38, 39, 40]))  # the knobs' keys
    elif r < 0.88:                    # the X/Y pad, dragged
        x, y = rng.randint(250, 390), rng.randint(160, 330)
        lines.append(f"at {t} mouse {x} {y} move")
        lines.append(f"at {t + 10} mouse {x} {y} left down")
        for step in range(1, 6):
            x = spot(x + rng.randint(-20, 20), 250, 390)
            y = spot(y + rng.randint(-20, 20), 160, 330)
            lines.append(f"at {t + 10 + step * 30} mouse {x} {y} move")
        lines.append(f"at {t + 200} mouse {x} {y} left up")
    elif r < 0.91: ctrl(t, 82); t += 200  # record on or off
    elif r < 0.94: tap(t, 13)         # play (replays what was recorded)
    elif r < 0.96: tap(t, 27)         # stop
    else:                             # Save Mix over the copy of the demo mix
        ctrl(t, 83); t += 800
    for vk, up in list(held.items()):
        if up <= t:
            key(up, vk, False)
            del held[vk]
    if t >= next_dump:
        lines.append(f"at {t} dump s{t // 1000}")
        next_dump += 10000
    t += rng.randint(40, 250)
for vk, up in held.items(): key(max(up, t), vk, False)
stop = end - 8000
for extra in range(3): tap(stop + extra * 200, 27)   # Esc: everything stops
lines.append(f"at {end - 500} dump final")
lines.append(f"at {end} close")
lines.sort(key=lambda line: int(line.split()[1]))
print("\n".join(lines))
GEN

echo "soak: $minutes minutes, seed $seed, $(grep -c . "$work/script.txt") inputs, $korvan"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_RENDER_DRIVER=software
export SDL_FRAMEBUFFER_ACCELERATION=0 SDL_DISKAUDIOFILE="$work/out.raw"
export KORVAN_HOME="$home" KORVAN_CONFIG_DIR="$work/config" KORVAN_NO_SPLASH_HOLD=1
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
limit_ms=$(python3 -c "print(int($minutes * 60000 + 60000))")
"$korvan" --input-script "$work/script.txt" --dump-state "$work/state.txt" \
    --quit-after "$limit_ms" 2> "$work/err.txt" &
pid=$!
# The memory in use, every five seconds.
: > "$work/rss.txt"
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$(($(date +%s) - start)) $rss" >> "$work/rss.txt"
    sleep 5
done
status=0
wait "$pid" || status=$?

python3 - "$work" "$status" <<'CHECK'
import os, sys
work, status = sys.argv[1], int(sys.argv[2])
failed = []
err = open(os.path.join(work, "err.txt"), errors="replace").read()
if status != 0: failed.append(f"exit status {status}")
for mark in ("LeakSanitizer", "ERROR: AddressSanitizer", "runtime error", "underrun"):
    if mark in err: failed.append(f"stderr holds \"{mark}\"")
# The last snapshot: the song stopped, every track state word idle (bit 0:
# playing), and the output closed, which the studio does only once every
# voice has rung out: no hung note. (The disk driver's file runs ahead of the
# clock, so its end is no measure of what sounds at the end.)
snap, label = {}, ""
for line in open(os.path.join(work, "state.txt")):
    words = line.split()
    if words[:1] == ["snapshot"]: label = words[1]; snap[label] = {}
    elif words and label: snap[label][words[0]] = words[1:]
final = snap.get("final")
if final is None: failed.append("no final snapshot")
else:
    states = [int(w, 16) for w in final.get("states", [])]
    if final.get("playing") != ["0"]: failed.append("the song still plays at the end")
    if any(s & 1 for s in states): failed.append(f"tracks still playing at the end: {states}")
    if "diskframes" in final: failed.append("the output is still open: a voice still sounds")
raw = open(os.path.join(work, "out.raw"), "rb").read() if os.path.exists(os.path.join(work, "out.raw")) else b""
# The memory in use after the first minute.
rss = [tuple(map(int, l.split())) for l in open(os.path.join(work, "rss.txt")) if l.strip()]
after = [kb for t, kb in rss if t >= 60]
if after:
    base, top = after[0], max(after)
    print(f"soak: memory in use {base / 1024:.1f} MB at one minute, at most {top / 1024:.1f} MB "
          f"after, {rss[-1][1] / 1024:.1f} MB at the end")
    if top > base * 1.10 and top - base > 16 * 1024: failed.append("memory in use grew")
print(f"soak: {len(raw) / 4 / 44100:.0f} s of output since the device last opened, "
      f"{len(snap)} snapshots, {err.count(chr(10))} lines on stderr")
if failed:
    print("soak: FAILED: " + "; ".join(failed))
    print(err[-4000:])
    sys.exit(1)
print("soak: passed")
CHECK
