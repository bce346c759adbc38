#!/usr/bin/env python3
"""Draws the demo game's pictures (nothing is copied from elsewhere): a sky background, a night
background, two characters with alpha, a message window frame, the transparent area the story text is typed into and a wipe mask. Writes PNG files into
the folder given on the command line (default: pictures/ beside this file)."""
import math, os, struct, sys, zlib

def png(path, w, h, pixel, alpha=True):
    rows = []
    for y in range(h):
        row = bytearray([0])
        for x in range(w):
            r, g, b, a = pixel(x, y)
            row += bytes((r, g, b, a)) if alpha else bytes((r, g, b))
        rows.append(bytes(row))
    raw = b"".join(rows)
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def clamp(v): return max(0, min(255, int(v)))

def sky(x, y):
    t = y / 600.0
    r, g, b = 70 + 120 * t, 130 + 90 * t, 230 - 30 * t
    hill = 430 + 25 * math.sin(x / 90.0) + 15 * math.sin(x / 37.0)  # hills
    if y > hill: r, g, b = 60 + (y - 400) * 0.2, 150 - (y - 400) * 0.3, 70
    d = math.hypot(x - 640, y - 110)
    if d < 45: r, g, b = 255, 240, 180
    return clamp(r), clamp(g), clamp(b), 255

def night(x, y):
    t = y / 600.0
    r, g, b = 10 + 30 * t, 15 + 25 * t, 50 + 60 * t
    if (x * 7919 + y * 104729) % 1499 == 0: r = g = b = 240  # stars
    if math.hypot(x - 150, y - 120) < 35: r, g, b = 240, 240, 210
    return clamp(r), clamp(g), clamp(b), 255

def character(hue):
    def f(x, y):
        cx = 130
        head = math.hypot(x - cx, y - 90) - 55
        body = max(abs(x - cx) - 70 - (y - 160) * 0.25, 160 - y, y - 460) if y > 140 else 1e9
        d = min(head, body)
        a = clamp(255 * (0.5 - d / 2.0)) if d < 1 else 0
        if a == 0: return 0, 0, 0, 0
        if head < 0:
            r, g, b = 250, 220, 190
            if math.hypot(x - cx + 20, y - 85) < 6 or math.hypot(x - cx - 20, y - 85) < 6: r, g, b = 40, 30, 30
        else:
            r, g, b = hue
        return r, g, b, a
    return f

def window(x, y):
    edge = min(x, y, 759 - x, 159 - y)
    if edge < 3: return 255, 255, 255, 255
    return 20, 30, 70, 200

def wipe(x, y):
    v = clamp((x + y * 0.5) / (800 + 300) * 255)
    return v, v, v, 255

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "pictures")
os.makedirs(out, exist_ok=True)
png(os.path.join(out, "sky.png"), 800, 600, sky, alpha=False)
png(os.path.join(out, "night.png"), 800, 600, night, alpha=False)
png(os.path.join(out, "aki.png"), 260, 470, character((200, 80, 90)))
png(os.path.join(out, "haru.png"), 260, 470, character((70, 120, 200)))
png(os.path.join(out, "window.png"), 760, 160, window)
png(os.path.join(out, "wipe.png"), 800, 600, wipe, alpha=False)
png(os.path.join(out, "text_area.png"), 720, 130, lambda x, y: (0, 0, 0, 0))
