#!/usr/bin/env python3
"""Finds a control on a window's picture, for the soak's clicks.

   import -window root -crop WxH+X+Y -depth 8 ppm:- | scripts/soak-screen.py primary-button

primary-button: the widest run of the pages' primary (gold) colour, topmost first, as
"X Y WIDTH HEIGHT" of its box in the window (the theater's "Export PNG" button); nothing when none.
row-icons X: the middle Y of each row icon's plain box met going down column X (the tray panel's
rows), one a line, top first.
switches: the middle Y of each switch that is on (a short gold run near the right edge: the
panel's header and the random banner), one a line, top first.
"""

import signal
import sys


def read_ppm(data):
    # P6, width, height, maxval, then the pixels; comments are not written by ImageMagick.
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("needs a binary 8-bit PPM")
    return int(fields[1]), int(fields[2]), data[pos:]


def gold(r, g, b):
    return r > 140 and 80 < g < 160 and b < 80 and r - b > 100


def gold_runs(width, pixels, y):
    # The (x0, x1) of each run of gold pixels on row y, left first.
    line = pixels[y * width * 3:(y + 1) * width * 3]
    runs, start = [], None
    for x in range(width + 1):
        on = x < width and gold(line[3 * x], line[3 * x + 1], line[3 * x + 2])
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((start, x))
            start = None
    return runs


def primary_button(width, height, pixels):
    rows = []  # (y, x0, x1) of the widest gold run of each row
    for y in range(height):
        rows.append(max(gold_runs(width, pixels, y), key=lambda r: r[1] - r[0], default=(0, 0)))
    # The first band of rows whose gold run is at least 100 pixels wide: the button's body.
    band = [y for y, (x0, x1) in enumerate(rows) if x1 - x0 >= 100]
    if not band:
        return None
    top = band[0]
    x0, x1 = rows[top]
    # Down the button's left padding, where no text is drawn.
    column = x0 + 3
    bottom = top
    while bottom + 1 < height and gold(*pixels[((bottom + 1) * width + column) * 3:][:3]):
        bottom += 1
    wide = [rows[y] for y in range(top, bottom + 1) if rows[y][1] - rows[y][0] >= 60]
    x0 = min(r[0] for r in wide)
    x1 = max(r[1] for r in wide)
    return x0, top, x1 - x0, bottom - top + 1


def band_middles(height, inside, shortest, longest):
    # The middle Y of each run of rows where inside(y) holds that is as long as a control is.
    middles = []
    y = 0
    while y < height:
        if inside(y):
            top = y
            while y < height and inside(y):
                y += 1
            if shortest <= y - top <= longest:
                middles.append((top + y) // 2)
        y += 1
    return middles


def row_icons(width, height, pixels, column):
    # The plain icon box's colour, a little lighter or darker on another theme's machine.
    def box(y):
        r, g, b = pixels[(y * width + column) * 3:][:3]
        return abs(r - 238) <= 6 and abs(g - 233) <= 6 and abs(b - 223) <= 6
    return band_middles(height, box, 16, 40)


def switches(width, height, pixels):
    def on_switch(y):
        runs = gold_runs(width, pixels, y)
        # A wide gold button on the same row is not a switch.
        return runs and max(x1 - x0 for x0, x1 in runs) <= 30 and any(
            x0 >= width - 80 and 8 <= x1 - x0 for x0, x1 in runs)
    return band_middles(height, on_switch, 6, 30)


def main():
    # Read through `head`: a reader that has what it wanted ends the output quietly.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    args = sys.argv[1:]
    if args[:1] == ["primary-button"] and len(args) == 1:
        width, height, pixels = read_ppm(sys.stdin.buffer.read())
        box = primary_button(width, height, pixels)
        if box:
            print(*box)
    elif args[:1] == ["row-icons"] and len(args) == 2:
        width, height, pixels = read_ppm(sys.stdin.buffer.read())
        for y in row_icons(width, height, pixels, int(args[1])):
            print(y)
    elif args[:1] == ["switches"] and len(args) == 1:
        width, height, pixels = read_ppm(sys.stdin.buffer.read())
        for y in switches(width, height, pixels):
            print(y)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
