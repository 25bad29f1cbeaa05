#!/usr/bin/env python3
"""Scripted run of the application without a display.

Starts Xvfb on a free display, runs tarvolin on a bundle there, finds the solid red point in a screenshot of the
screen, drags it upwards with real X pointer events (xdotool), takes a second screenshot, and prints where the
point is in both pictures and the amplitude the document printed. Exits 0 only when the amplitude changed and
the point moved up in the picture.

    tv_headless_drag.py --tarvolin EXE --bundle DIR [--state FILE] [--out DIR] [--timeout SECONDS] [--open-only]

With --open-only (a document of the user's) the run succeeds once the window is drawn, and drags only when the
picture has a red point.

The screenshots are kept in --out as before.png and after.png, and the window alone as window.png. The application runs with its own settings
folder (XDG_CONFIG_HOME in a temporary directory): runtime output to standard output, no drag rate limit.
Uses only the standard library, Xvfb, xdotool and xwd.
"""
import argparse
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SCREEN_W, SCREEN_H = 1024, 768
DRAG_PIXELS = 60
DRAG_STEPS = 6
MISSING_TOOL = 77  # the exit code of a run that cannot start (ctest's skip code)


def read_xwd(data):
    """Returns (width, height, rows of (r, g, b) bytes) from an XWD screenshot of a true-colour screen."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError("unsupported screenshot: %d bits per pixel" % bits_per_pixel)
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    rows = b"".join(data[start + y * bytes_per_line:start + y * bytes_per_line + width * step] for y in range(height))
    pixels = bytearray(width * height * 3)
    byte_masks = [0xFF << (8 * k) for k in range(step)]
    if all(m in byte_masks for m in masks):
        # Each channel is one byte of the pixel: take it with a strided slice.
        for c, m in enumerate(masks):
            k = byte_masks.index(m)
            pixels[c::3] = rows[(k if endian == "little" else step - 1 - k)::step]
        return width, height, bytes(pixels)
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    for i in range(width * height):
        v = int.from_bytes(rows[i * step:i * step + step], endian)
        for c in range(3):
            pixels[3 * i + c] = (v & masks[c]) >> shifts[c]
    return width, height, bytes(pixels)


def write_png(path, width, height, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def write_window_png(path, width, height, pixels):
    """Writes the part of the screen the windows cover (the black root window cut away at the right and the
    bottom): the application's window with its menu bar, toolbar and figure."""
    right = bottom = 0
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3].rstrip(b"\0")
        if row:
            bottom = y + 1
            right = max(right, (len(row) + 2) // 3)
    if not right:
        return
    cropped = b"".join(pixels[y * width * 3:y * width * 3 + right * 3] for y in range(bottom))
    write_png(path, right, bottom, cropped)


def red_centre(width, height, pixels):
    """Centre of the pixels that sit inside a 5 x 5 block of pure red (the filled point, not a thin red frame
    or anti-aliased edges), or None."""
    high = bytes(int(v > 200) for v in range(256))
    low = bytes(int(v < 60) for v in range(256))
    size = width * height
    bits = (int.from_bytes(pixels[0::3].translate(high), "big") & int.from_bytes(pixels[1::3].translate(low), "big")
            & int.from_bytes(pixels[2::3].translate(low), "big"))
    red = bits.to_bytes(size, "big")
    sx = sy = n = 0
    i = red.find(1)
    while i >= 0:
        y, x = divmod(i, width)
        if 2 <= x < width - 2 and 2 <= y < height - 2 and all(
                red[(y + dy) * width + x + dx] for dy in range(-2, 3) for dx in range(-2, 3)):
            sx += x
            sy += y
            n += 1
        i = red.find(1, i + 1)
    return (sx / n, sy / n) if n else None


def grab(display, path_png):
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                          stdout=subprocess.PIPE).stdout
    width, height, pixels = read_xwd(data)
    write_png(path_png, width, height, pixels)
    return width, height, pixels


def screenshot(display, path_png):
    return red_centre(*grab(display, path_png))


def window_drawn(display, path_png):
    """True once a window with drawn content covers part of the black root window."""
    width, height, pixels = grab(display, path_png)
    return pixels.count(0) < len(pixels) * 0.95


def start_xvfb():
    """Starts Xvfb on a display number it picks itself (-displayfd reports it once the server is ready) and
    returns (process, display)."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 10
    while not number.endswith(b"\n") and time.time() < deadline:
        if select.select([read_end], [], [], 0.5)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    number = number.decode().strip()
    if not number.isdigit():
        stop(proc)
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Output:
    """Collects a process's standard output in a thread."""

    def __init__(self, stream, echo):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(stream, echo), daemon=True)
        self.thread.start()

    def read(self, stream, echo):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
            if echo:
                print("  tarvolin: " + line, flush=True)

    def amplitudes(self):
        with self.lock:
            return [float(m.group(1)) for m in (re.match(r"amplitude (\S+)", l) for l in self.lines) if m]


def wait_for(predicate, seconds, interval=0.1):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def run(args):
    os.makedirs(args.out, exist_ok=True)
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("missing tool: %s (scripts/setup headless installs it)" % tool, file=sys.stderr)
            return MISSING_TOOL
    config = tempfile.mkdtemp(prefix="tv-headless-")
    app = None
    xvfb = None
    try:
        os.makedirs(os.path.join(config, "Tarvolin"))
        with open(os.path.join(config, "Tarvolin", "Tarvolin.ini"), "w") as f:
            f.write("[General]\nExtDisplayMsg=true\nMouseDragRateLimit=false\n")
        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        command = [args.tarvolin, "--bundle", args.bundle] + (["--state", args.state] if args.state else [])
        started = time.time()
        app = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=None)
        output = Output(app.stdout, echo=True)
        xenv = dict(os.environ, DISPLAY=display)

        before_png = os.path.join(args.out, "before.png")
        after_png = os.path.join(args.out, "after.png")
        if args.open_only:
            # Any document: the window is shown and drawn; a red point, if there is one, is dragged as below.
            if not wait_for(lambda: app.poll() is None and window_drawn(display, before_png), args.timeout, 0.2):
                print("no window drawn (screenshot: %s)" % before_png, file=sys.stderr)
                return 1
            time.sleep(0.5)  # the first paint settles
            before = app.poll() is None and screenshot(display, before_png)
            if app.poll() is not None:
                print("the application ended early (status %s)" % app.returncode, file=sys.stderr)
                return 1
            if not before:
                print("window drawn after %.2f s; no red point to drag; screenshot: %s"
                      % (time.time() - started, before_png))
                return 0
        else:
            before = wait_for(lambda: app.poll() is None and screenshot(display, before_png), args.timeout, 0.2)
        if not before:
            print("no red point on the screen (first screenshot: %s)" % before_png, file=sys.stderr)
            return 1
        print("window drawn after %.2f s" % (time.time() - started))
        print("before: red point at (%.1f, %.1f)" % before)
        printed_before = output.amplitudes()

        x, y = round(before[0]), round(before[1])
        xdo = ["xdotool", "mousemove", "--sync", str(x), str(y), "sleep", "0.1", "mousedown", "1"]
        for k in range(1, DRAG_STEPS + 1):
            xdo += ["sleep", "0.05", "mousemove", str(x), str(y - DRAG_PIXELS * k // DRAG_STEPS)]
        xdo += ["sleep", "0.1", "mouseup", "1"]
        subprocess.run(xdo, env=xenv, check=True)

        wait_for(lambda: len(output.amplitudes()) > len(printed_before), args.timeout)
        time.sleep(0.3)  # the last redraw after the last printed amplitude
        after = wait_for(lambda: screenshot(display, after_png), args.timeout, 0.2)
        print("after:  red point at " + ("(%.1f, %.1f), %.1f pixels higher" % (after + (before[1] - after[1],))
                                         if after else "nowhere"))
        amplitudes = output.amplitudes()[len(printed_before):]
        if amplitudes:
            print("amplitude printed by the document: %s" % amplitudes[-1])
        else:
            print("the document printed no new amplitude", file=sys.stderr)
        window_png = os.path.join(args.out, "window.png")
        write_window_png(window_png, *grab(display, after_png))
        print("screenshots: %s %s %s" % (before_png, after_png, window_png))
        print("total %.2f s" % (time.time() - started))
        moved = after is not None and after[1] < before[1] - DRAG_PIXELS / 3 and abs(after[0] - before[0]) <= 2
        if not moved:
            print("the point did not move up in the picture", file=sys.stderr)
        changed = bool(amplitudes) and (not printed_before or amplitudes[-1] != printed_before[-1])
        return 0 if moved and changed else 1
    finally:
        if app is not None:
            stop(app)
        if xvfb is not None:
            stop(xvfb)
        shutil.rmtree(config, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarvolin", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--state")
    parser.add_argument("--out", default=".")
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--open-only", action="store_true",
                        help="any document: succeed once its window is drawn; drag a red point only if there is one")
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
