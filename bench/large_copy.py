#!/usr/bin/env python3
"""Large copies made with xclip into the running program, measured from outside.

Starts the built program on a private Xvfb with openbox and a trayer tray, brings its queue
window up, and copies, one after the other:

  png   a PNG of noise of --png-mb MB (it decodes: the rows draw its picture), --rounds times
  text  a text of --text-mb MB, --rounds times

For each copy it watches the queue window's title (its count) until the copy is listed.
(How long the main thread is held at once is measured inside: bench/recording_x11.cpp,
longest_main_turn_ms.)

Figures, min and median over the rounds:
  listed_s           from the copy (xclip owns the selection) to the copy listed;
  transfer_s         `xclip -o` reading the same copy (the anchor: a client doing nothing but
                     the transfer);
  listed_after_transfer_s = listed_s - transfer_s;
  peak_over_data     growth of the program's peak resident memory (VmHWM, reset through
                     /proc/PID/clear_refs before each copy, read once the copy is listed and
                     its re-read is over) over the copy's size.

    bench/large_copy.py --program build/app/tovrelle --rounds 5
"""

import argparse
import json
import os
import random
import statistics
import struct
import subprocess
import sys
import time
import zlib

from copy_stream import queue_title, start_desktop, stop_desktop, wait_until, x


def png_of_noise(size):
    """A valid RGB PNG of random pixels, about `size` bytes (noise doesn't compress)."""
    side = int((size / 3) ** 0.5)
    rng = random.Random(7)
    rows = b"".join(b"\0" + rng.randbytes(side * 3) for _ in range(side))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def text_of(size, round_number):
    line = "round %d: a long copy of many lines of text, line %%d\n" % round_number
    parts, length, number = [], 0, 0
    while length < size:
        part = line % number
        parts.append(part)
        length += len(part)
        number += 1
    return "".join(parts)[:size].encode()


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as file:
        for line in file:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def count_in_title(display):
    title = queue_title(display)
    try:
        return int(title.split("(")[1].rstrip(")"))
    except (IndexError, ValueError):
        return -1


def measure(display, environment, pid, data, target):
    count = count_in_title(display)
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as file:
            file.write("5")
    except OSError:
        pass
    rss = status_kb(pid, "VmRSS")
    path = os.path.join(environment["HOME"], "copy.bin")
    with open(path, "wb") as file:
        file.write(data)
    subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i", path],
                   env=environment, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    copied = time.monotonic()
    listed = None
    while time.monotonic() - copied < 60:
        if count_in_title(display) > count:
            listed = time.monotonic() - copied
            break
        time.sleep(0.01)
    # The re-read 0.3 s after the first read, and the row's picture.
    time.sleep(2)
    peak = status_kb(pid, "VmHWM")
    start = time.monotonic()
    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"],
                          env=environment, capture_output=True).stdout
    transfer = time.monotonic() - start
    if len(read) != len(data):
        print("xclip read %d of %d bytes" % (len(read), len(data)), file=sys.stderr)
    return {"listed_s": listed, "transfer_s": transfer,
            "listed_after_transfer_s": None if listed is None else listed - transfer,
            "peak_over_data": (peak - rss) * 1024 / len(data)}


def summary(rounds):
    figures = {}
    for key in rounds[0]:
        values = [r[key] for r in rounds if r[key] is not None]
        if values:
            figures[key] = {"min": round(min(values), 3),
                            "median": round(statistics.median(values), 3)}
    figures["rounds"] = len(rounds)
    figures["not_listed"] = len([r for r in rounds if r["listed_s"] is None])
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--png-mb", type=float, default=20)
    parser.add_argument("--text-mb", type=float, default=50)
    parser.add_argument("--only", choices=["png", "text"])
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    arguments = parser.parse_args()

    root, xvfb, display, environment, helpers = start_desktop("tovrelle-large-")
    log_file = open(os.path.join(root, "tovrelle.log"), "w")
    program = subprocess.Popen([arguments.program], env=environment, stderr=log_file,
                               stdout=log_file)
    results = {}
    try:
        if not wait_until(lambda: x(display, "xdotool", "search", "--name", "^Tovrelle"), 30):
            raise SystemExit("the program didn't come up")
        subprocess.run([arguments.program], env=environment, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: queue_title(display) == "Tovrelle (0)", 30):
            raise SystemExit("the queue window didn't show: '%s'" % queue_title(display))
        kinds = [arguments.only] if arguments.only else ["png", "text"]
        for kind in kinds:
            rounds = []
            for number in range(arguments.rounds):
                if kind == "png":
                    data = png_of_noise(int(arguments.png_mb * 1e6) + number)
                    rounds.append(measure(display, environment, program.pid, data,
                                          "image/png"))
                else:
                    data = text_of(int(arguments.text_mb * 1e6), number)
                    rounds.append(measure(display, environment, program.pid, data,
                                          "UTF8_STRING"))
            results[kind] = summary(rounds)
            results[kind]["data_MB"] = round(len(data) / 1e6, 1)
    finally:
        stop_desktop(program, log_file, helpers, xvfb)
    print(json.dumps(results))
    if arguments.keep:
        print("scratch folder:", root, file=sys.stderr)
    else:
        subprocess.run(["rm", "-rf", root])


if __name__ == "__main__":
    main()
