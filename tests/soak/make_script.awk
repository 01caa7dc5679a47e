# Writes a studio input script of seeded random live play: awk -v seed=S
# -v cycles=N -v folder=DIR [-v kinds=pads] -f make_script.awk. Each cycle records a take of
# about 40 s (pads of both rings, locks, breaks, banks, scenes, knobs, the
# X/Y pad, the effect slots), stops, lets it ring out, saves it as
# DIR/takeN.mix, opens that file again, replays it for a while (3 s after the
# save, so the live audio of the take can be kept) and stops again. Dumps
# mark each take's start and end ("startN", "endN"), the output's frames
# while it plays ("openN", "closeN"), the state after the save ("savedN") and
# after the file is opened again ("reopenedN").
function at(ms, line) { printf "at %d %s\n", ms, line }
function key(vk, ms) { at(ms, "key " vk " down"); at(ms + 60 + int(rand() * 400), "key " vk " up") }
function ctrl(vk, ms) {
    at(ms, "key 17 down"); at(ms + 30, "key " vk " down"); at(ms + 60, "key " vk " up")
    at(ms + 90, "key 17 up")
}
function click(x, y, ms) { at(ms, "mouse " x " " y " left down"); at(ms + 80, "mouse " x " " y " left up") }
function drag(x, y, dy, ms,    k) {
    at(ms, "mouse " x " " y " move"); at(ms + 20, "mouse " x " " y " left down")
    for (k = 1; k <= 5; ++k) at(ms + 20 + 40 * k, "mouse " x " " (y + dy * k) " move")
    at(ms + 260, "mouse " x " " (y + 5 * dy) " left up")
}
function held(vk, ms) { at(ms, "key " vk " down"); key(pads[int(rand() * 16)], ms + 40); at(ms + 700, "key " vk " up") }
function live(ms,    r, x, y) {
    r = rand() * reach
    if (r < 0.45) key(pads[int(rand() * 16)], ms)
    else if (r < 0.51) held(32, ms)                        # lock
    else if (r < 0.60) held(modifiers[int(rand() * 3)], ms)  # break, bank, pitch
    else if (r < 0.66) key(97 + int(rand() * 9), ms)       # the keypad ring
    else if (r < 0.71) key(112 + int(rand() * 8), ms)      # scenes
    else if (r < 0.80) drag(rand() < 0.5 ? 118 : 474, 338, rand() < 0.5 ? -6 : 6, ms)
    else if (r < 0.90) {                                   # the X/Y pad
        x = 245 + int(rand() * 95); y = 315 + int(rand() * 45)
        at(ms, "mouse " x " " y " left down")
        at(ms + 150, "mouse " (x + 10) " " (y + 5) " move")
        at(ms + 300, "mouse " (x + 10) " " (y + 5) " left up")
    }
    else click(87 + 47 * int(rand() * 12), 390, ms)        # effect slots
}
BEGIN {
    srand(seed)
    # kinds=pads plays only the pads of both rings (for tracing a difference).
    reach = kinds == "pads" ? 0.45 : 1.0
    split("73 79 76 190 188 77 74 85 69 82 70 86 67 88 83 87", p, " ")
    for (i = 1; i <= 16; ++i) pads[i - 1] = p[i]
    modifiers[0] = 109; modifiers[1] = 9; modifiers[2] = 111
    t = 1500
    for (c = 1; c <= cycles; ++c) {
        at(t, "dump start" c); ctrl(82, t + 100)          # Ctrl+R: record from the first key
        t += 400
        key(pads[int(rand() * 16)], t)                     # the take starts here
        at(t + 300, "dump open" c)                         # the output is playing
        for (end = t + 40000; t < end; t += 150 + int(rand() * 450)) live(t)
        t += 600; at(t - 100, "dump close" c); key(27, t); t += 200; at(t, "dump end" c)
        t += 11000                                         # the ring-out, untouched
        ctrl(87, t)                                        # Ctrl+W: Save Mix As
        at(t + 400, "item name left down"); at(t + 430, "item name left up")
        ctrl(65, t + 500); at(t + 700, "text " folder "/take" c ".mix")
        key(13, t + 900); t += 2000; at(t, "dump saved" c)
        ctrl(79, t + 500)                                  # Ctrl+O: Open Mix, the take again
        at(t + 900, "item name left down"); at(t + 930, "item name left up")
        ctrl(65, t + 1000); at(t + 1200, "text " folder "/take" c ".mix")
        key(13, t + 1400); at(t + 2600, "dump reopened" c)
        click(190, 440, t + 3000)                          # PLAY: the take replayed
        t += 11000; key(27, t); t += 11000
    }
    at(t, "dump last"); at(t + 200, "close")
}
