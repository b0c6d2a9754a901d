"""Checks a screenshot of the kit page against the launcher's palette and the skin's frame.

    python3 kit_check.py <screenshot.png> <probe.json>   (the probe is kit-probe.js's answer)

Prints each problem and exits 1 when there is one. Pixels are read with ImageMagick.
"""

import json
import subprocess
import sys

CONVERT = "/usr/bin/convert"

SWATCHES = {"bg-base": "#100f0c", "bg-elevated": "#23201a", "bg-panel": "#1b1813", "bg-field": "#0b0a08",
            "text-primary": "#f5efe3", "text-muted": "#b3a892", "accent": "#46c97a", "accent-strong": "#5bd98c",
            "warn": "#f2b53c", "danger": "#e76a4b", "info": "#5ec8e8", "xp": "#9fd645"}
FRAME = {"win": {"tb": 48, "sidebar": 240}, "mac": {"tb": 52, "sidebar": 218}, "gnome": {"tb": 47, "sidebar": 232}}
# (point, colour, tolerance per channel) that each skin paints
SKIN_COLOURS = {
    "win": [("btn-primary", "#46c97a", 4)],
    "mac": [("btn-primary", "#35b358", 10), ("traffic tl-r", "#ff5f57", 8), ("traffic tl-y", "#febc2e", 8),
            ("traffic tl-g", "#28c840", 8)],
    "gnome": [("btn-primary", "#46c97a", 4), ("titlebar", "#2a2621", 3), ("sidebar", "#1a1712", 3),
              ("content", "#201d18", 10)],
}
FACES = 18  # two families, six weights in all, three subsets each


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def sample(png, points):
    """The RGB colour at each (x, y) device pixel of the image."""
    fx = " ".join(f"%[fx:int(255*p{{{x},{y}}}.{c}+0.5)]" for x, y in points for c in "rgb")
    out = subprocess.run([CONVERT, png, "-format", fx, "info:"], capture_output=True, text=True, timeout=60,
                         check=True).stdout.split()
    values = [int(v) for v in out]
    return [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]


def check(png, probe):
    problems = []
    skin = probe["skin"]
    expect = FRAME[skin]
    if probe["classes"] != f"lw-win os-{skin}":
        problems.append(f"root classes {probe['classes']!r}")
    if round(probe["tbHeight"]) != expect["tb"]:
        problems.append(f"title bar {probe['tbHeight']} px high, not {expect['tb']}")
    if round(probe["sidebarWidth"]) != expect["sidebar"]:
        problems.append(f"sidebar {probe['sidebarWidth']} px wide, not {expect['sidebar']}")
    if skin == "win":
        if [round(w) for w, _ in probe["captions"]] != [46, 46, 46]:
            problems.append(f"caption buttons {probe['captions']}")
        if probe["tbBackground"] != "rgba(0, 0, 0, 0) none" or probe["tbBackdrop"] != "none":
            problems.append(f"win title bar painted: {probe['tbBackground']} / {probe['tbBackdrop']}")
    if skin == "gnome" and [(round(w), round(h), r) for w, h, r in probe["gnomeButtons"]] != [(26, 26, "50%")] * 3:
        problems.append(f"gnome buttons {probe['gnomeButtons']}")
    if skin == "mac" and not (len(probe["trafficLeft"]) == 3 and all(round(w) == 12 and left < 80
                                                                       for left, w in probe["trafficLeft"])):
        problems.append(f"traffic lights {probe['trafficLeft']}")

    loaded = [face for face in probe["faces"] if face.endswith(" loaded")]
    if len(probe["faces"]) != FACES or len(loaded) != FACES:
        problems.append(f"{len(loaded)} of {len(probe['faces'])} faces loaded (want {FACES}): {probe['faces']}")
    if probe["problems"]:
        problems.append(f"page problems: {probe['problems']}")

    wanted = [(f"swatch {token}", colour, 3) for token, colour in SWATCHES.items()] + SKIN_COLOURS[skin]
    names = [name for name, _, _ in wanted] + ["content"]
    scale = probe["scale"]
    try:
        points = [tuple(int(v * scale) for v in probe["points"][name]) for name in names]
    except KeyError as missing:
        return problems + [f"no point {missing} on the page"]
    colours = dict(zip(names, sample(png, points)))
    for name, colour, tolerance in wanted:
        got = colours[name]
        if max(abs(a - b) for a, b in zip(got, rgb(colour))) > tolerance:
            problems.append(f"{name}: {'#%02x%02x%02x' % got}, want {colour} (±{tolerance})")
    # an unpainted page is white (chromium) or black (a transparent window): the frame is warm and dark
    r, g, b = colours["content"]
    if not (8 <= max(r, g, b) <= 64 and r >= b):
        problems.append(f"content area {'#%02x%02x%02x' % (r, g, b)} is not the frame's warm dark background")
    return problems


def main():
    png, probe_file = sys.argv[1], sys.argv[2]
    with open(probe_file) as f:
        problems = check(png, json.load(f))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
