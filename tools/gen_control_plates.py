#!/usr/bin/env python3
"""Generates render/tv_control_plates.inc, the artwork of the custom-drawn controls.

Every plate is drawn at twice the nominal resolution from simple shapes (rounded rectangles, discs, thick
polylines), anti-aliased by 4 x 4 supersampling. Frames are drawn as one master image and cut into the nine
slices, so that corners, edges and the fill colour of the interior meet without seams.

  gen_control_plates.py [--out FILE]     write the table (stdout without --out)
  gen_control_plates.py --check FILE     exit 1 when FILE differs
"""
import argparse
import sys

SAMPLES = 4


def rounded_box(x, y, x0, y0, x1, y1, r):
    """True when (x, y) lies in the rectangle x0..x1 by y0..y1 with corners of radius r."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def disc(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_polyline(x, y, points, half_width):
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half_width * half_width:
            return True
    return False


def render(width, height, shade):
    """shade(x, y) -> (r, g, b) or None at one sample point; returns rows of (r, g, b, a) bytes."""
    image = []
    for row in range(height):
        line = []
        for col in range(width):
            total = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(col + (sx + 0.5) / SAMPLES, row + (sy + 0.5) / SAMPLES)
                    if c is None:
                        continue
                    hits += 1
                    for k in range(3):
                        total[k] += c[k]
            if hits == 0:
                line.append((0, 0, 0, 0))
            else:
                line.append(tuple(int(round(t / hits)) for t in total) +
                            (int(round(255 * hits / SAMPLES ** 2)),))
        image.append(line)
    return image


def gray(v):
    return (v, v, v)


def scaled(c, f):
    return tuple(min(255, int(round(k * f))) for k in c)


BLUE = (52, 120, 226)
BLUE_EDGE = (30, 80, 170)
BORDER = 128


def vgrad(top, bottom, y, y0, y1):
    t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))


# Toggles, 32 x 32.

def check_box(state):
    def shade(x, y):
        if not rounded_box(x, y, 3, 3, 29, 29, 5):
            return None
        inner = rounded_box(x, y, 5, 5, 27, 27, 3.5)
        if state == "off":
            return vgrad(gray(255), gray(232), y, 5, 27) if inner else gray(BORDER)
        body = BLUE if state == "on" else scaled(BLUE, 0.7)
        if not inner:
            return BLUE_EDGE if state == "on" else scaled(BLUE_EDGE, 0.7)
        if near_polyline(x, y, [(9.5, 16.5), (14, 21.5), (22.5, 10)], 2.0):
            return gray(255)
        return vgrad(scaled(body, 1.15), body, y, 5, 27)
    return render(32, 32, shade)


def radio_button(state):
    def shade(x, y):
        if not disc(x, y, 16, 16, 13):
            return None
        inner = disc(x, y, 16, 16, 11)
        if state == "off":
            return vgrad(gray(255), gray(232), y, 5, 27) if inner else gray(BORDER)
        body = BLUE if state == "on" else scaled(BLUE, 0.7)
        if not inner:
            return BLUE_EDGE if state == "on" else scaled(BLUE_EDGE, 0.7)
        if disc(x, y, 16, 16, 4.5):
            return gray(255)
        return vgrad(scaled(body, 1.15), body, y, 5, 27)
    return render(32, 32, shade)


# Frames: a master of (left + 1 + right) x (top + 1 + bottom), cut into nine slices.

def push_button_master():
    fill = 0xF1

    def shade(x, y):
        if rounded_box(x, y, 1, 1, 24, 23, 8):
            if rounded_box(x, y, 2.5, 2.5, 22.5, 21.5, 6.5):
                return gray(fill) if y >= 8 else vgrad(gray(255), gray(fill), y, 2.5, 8)
            return gray(150)
        if rounded_box(x, y, 1, 2, 24, 24, 8):
            return gray(200)  # the shadow under the bottom edge
        return None
    return render(25, 25, shade)


def edit_field_master():
    def shade(x, y):
        d = min(x, y, 17 - x, 17 - y)
        if d < 1.5:
            return gray(214)
        if d < 3.5:
            return gray(BORDER)
        return gray(255)
    return render(17, 17, shade)


def popup_button_master():
    fill = 0xEF

    def shade(x, y):
        if not rounded_box(x, y, 1, 1, 32, 48, 8):
            return None
        if not rounded_box(x, y, 3, 3, 30, 46, 6):
            return gray(150)
        if x < 12:
            return gray(fill)
        if x < 13:
            return gray(170)
        if near_polyline(x, y, [(18, 15), (22, 10), (26, 15)], 1.4) or \
           near_polyline(x, y, [(18, 34), (22, 39), (26, 34)], 1.4):
            return gray(255)
        return gray(96)
    return render(33, 49, shade)


def popup_menu_master():
    def shade(x, y):
        d = min(x, y, 9 - x, 9 - y)
        return gray(150) if d < 1 else gray(255)
    return render(9, 9, shade)


def slices(master, left, right, top, bottom):
    """The eight pieces in the order L, R, T, B, TL, BL, TR, BR."""
    w, h = len(master[0]), len(master)
    assert w == left + 1 + right and h == top + 1 + bottom

    def cut(c0, c1, r0, r1):
        return [row[c0:c1] for row in master[r0:r1]]
    return [cut(0, left, top, top + 1), cut(left + 1, w, top, top + 1),
            cut(left, left + 1, 0, top), cut(left, left + 1, top + 1, h),
            cut(0, left, 0, top), cut(0, left, top + 1, h),
            cut(left + 1, w, 0, top), cut(left + 1, w, top + 1, h)]


# Slider: the rule (left end 8, middle 1, right end 8, all 12 high) and the thin thumb, 12 x 32.

def slider_rule_master():
    def shade(x, y):
        if not rounded_box(x, y, 1, 3, 16, 9, 3):
            return None
        return gray(200) if rounded_box(x, y, 2, 4, 15, 8, 2) else gray(118)
    return render(17, 12, shade)


def thin_thumb():
    def shade(x, y):
        if not rounded_box(x, y, 1.5, 1, 10.5, 31, 4):
            return None
        if not rounded_box(x, y, 3, 2.5, 9, 29.5, 2.5):
            return BLUE_EDGE
        return vgrad(scaled(BLUE, 1.2), BLUE, y, 2.5, 29.5)
    return render(12, 32, shade)


SUFFIX = ["L", "R", "T", "B", "TL", "BL", "TR", "BR"]


def plates():
    """(name, image, planes): planes 'gray', 'grayAlpha' or 'rgba'."""
    out = []
    out.append(("checkButtonOff", check_box("off"), "grayAlpha"))
    out.append(("checkButtonOn", check_box("on"), "rgba"))
    out.append(("checkButtonPressed", check_box("pressed"), "rgba"))
    out.append(("radioButtonOff", radio_button("off"), "grayAlpha"))
    out.append(("radioButtonOn", radio_button("on"), "rgba"))
    out.append(("radioButtonPressed", radio_button("pressed"), "rgba"))
    for name, master, border, planes in (
            ("pushButton", push_button_master(), (12, 12, 12, 12), "grayAlpha"),
            ("editField", edit_field_master(), (8, 8, 8, 8), "gray"),
            ("popupButton", popup_button_master(), (8, 24, 24, 24), "grayAlpha"),
            ("popupMenu", popup_menu_master(), (4, 4, 4, 4), "gray")):
        for suffix, piece in zip(SUFFIX, slices(master, *border)):
            out.append((name + suffix, piece, planes))
    rule = slider_rule_master()
    out.append(("sliderRuleL", [row[0:8] for row in rule], "grayAlpha"))
    out.append(("sliderRuleM", [row[8:9] for row in rule], "grayAlpha"))
    out.append(("sliderRuleR", [row[9:17] for row in rule], "grayAlpha"))
    out.append(("thinThumb", thin_thumb(), "rgba"))
    return out


def array(name, values):
    lines = ["constexpr uint8_t %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), 24):
        lines.append("    " + ", ".join("%d" % v for v in values[i:i + 24]) + ",")
    lines.append("};")
    return "\n".join(lines)


def generate():
    parts = ["// Generated by tools/gen_control_plates.py; do not edit. The artwork of the custom-drawn controls:",
             "// byte planes, rows from the top, at twice the nominal resolution.", ""]
    for name, image, planes in plates():
        pixels = [p for row in image for p in row]
        if planes == "rgba":
            for k, plane in enumerate(("Red", "Green", "Blue", "Alpha")):
                parts.append(array(name + plane + "H", [p[k] for p in pixels]))
        else:
            # Gray planes: the shapes are drawn in gray, so the red channel is the gray value.
            parts.append(array(name + "GrayH", [p[0] for p in pixels]))
            if planes == "grayAlpha":
                parts.append(array(name + "AlphaH", [p[3] for p in pixels]))
            else:
                assert all(p[3] == 255 for p in pixels), name
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out")
    parser.add_argument("--check")
    args = parser.parse_args()
    text = generate()
    if args.check:
        with open(args.check) as f:
            return 0 if f.read() == text else 1
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
