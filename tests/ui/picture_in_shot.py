#!/usr/bin/env python3
"""Where a picture is drawn as it is in a screenshot.

    picture_in_shot.py SHOT PICTURE [SCALE]

Both files are read through ImageMagick's convert. The picture is enlarged
SCALE times (a whole number; each pixel becomes a square of SCALE x SCALE),
then looked for pixel for pixel in the screenshot. Prints "X Y" of the match
and exits 0; otherwise prints how close the best place came and exits 1.
"""
import subprocess
import sys


def pixels(path, scale=1):
    args = ["convert", path]
    if scale != 1:
        args += ["-sample", "%d%%" % (100 * scale)]
    data = subprocess.run(args + ["-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h\n", path], check=True, capture_output=True).stdout
    w, h = (int(v) * scale for v in size.split(b"\n")[0].split())
    assert len(data) == w * h * 3, path
    return w, h, [data[y * w * 3:(y + 1) * w * 3] for y in range(h)]


def main():
    shot, picture = sys.argv[1], sys.argv[2]
    scale = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    sw, sh, srows = pixels(shot)
    pw, ph, prows = pixels(picture, scale)
    best = None
    # A place is first tried on its top row; only a place whose top row
    # matches is compared whole.
    for y in range(sh - ph + 1):
        for x in range(sw - pw + 1):
            if srows[y][x * 3:(x + pw) * 3] != prows[0]:
                continue
            wrong = sum(1 for r in range(ph) if srows[y + r][x * 3:(x + pw) * 3] != prows[r])
            if wrong == 0:
                print(x, y)
                return 0
            if best is None or wrong < best[0]:
                best = (wrong, x, y)
    if best is None:
        print("the picture (%dx%d) is nowhere in the screenshot (%dx%d), not even its top row" % (pw, ph, sw, sh))
    else:
        print("at best %d of %d rows of the picture differ, at %d,%d" % (best[0], ph, best[1], best[2]))
    return 1


sys.exit(main())
