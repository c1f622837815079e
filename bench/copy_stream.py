#!/usr/bin/env python3
"""Copies made with xclip into the running program, counted in its store and its log.

Starts the built program on a private Xvfb with openbox and a trayer tray, brings its queue
window up (a second start does), and feeds it copies of text with xclip:

  stream  texts of mixed sizes up to 300 KB, each after a random gap of 20-900 ms
  burst   texts one right after the other, as fast as xclip makes them

With --hostile, a hostile owner (tests/capture/x11/HostileOwner.cpp, built as
tovrelle_test_hostile_owner) takes the clipboard first: its answer is the first change, and
the copies after it are to be recorded all the same.

Then it waits until the queue stops growing, finds each copy's text in the store (the SQLite
file and the disk cache beside it) and each change the log names as not recorded.

Figures: copies made; those that stood (stayed on the clipboard) 0.3 s or more; recorded;
lost, and lost of those that stood 0.3 s. Each xclip gives the clipboard up to the next one
and ends then; one that ends while it still owns the clipboard (killed, or dead of an X
error) took its copy with it, from the clipboard as well as from the queue: a fault. A
watcher of the clipboard's owners (bench_clipboard_owner_watch, built beside the program's
folder) counts those ends (owners_closed), and xclip's X errors are counted from what the
xclips print (xclip_errors). Such an end is also a change of its own, which shifts the
numbers of the copies after it; so the changes the log names as not recorded are counted
against all changes (the highest count the monitor's log names): unaccounted = changes -
recorded - logged, the misses without a log line. The run exits 1 when an owner closed, an
xclip failed or a copy that stood 0.3 s was lost.

With --busy N, N busy loops run beside the program and the copies (the loaded machine on
which owners are slow to answer), each ended with the run.

    bench/copy_stream.py --program build-release/app/tovrelle --mode stream --copies 300
    bench/copy_stream.py --program build-release/app/tovrelle --mode burst --copies 1000
    bench/copy_stream.py --program build-release/app/tovrelle --copies 300 --busy $(nproc)
    bench/copy_stream.py --program build-release/app/tovrelle --copies 40 \
        --hostile "build-release/tests/capture/tovrelle_test_hostile_owner text-for-targets 4194304"
"""

import argparse
import json
import os
import random
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

TOKEN = re.compile(rb"copy-(\d{5})-")
NOT_RECORDED_ONE = re.compile(r"[Cc]lipboard change (\d+) .*not recorded")
NOT_RECORDED_RANGE = re.compile(r"[Cc]lipboard changes (\d+) to (\d+) .*not recorded")


def wait_until(condition, deadline):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb didn't start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def start_desktop(prefix):
    """A scratch home and an X server with openbox and trayer, as a person's desktop: returns
    the scratch folder, the X server's process, its display, the environment for programs on
    it, and the helper processes (the window manager and the tray)."""
    root = tempfile.mkdtemp(prefix=prefix)
    for folder in ("home", "config/Tovrelle", "data", "runtime"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    os.chmod(os.path.join(root, "runtime"), 0o700)
    with open(os.path.join(root, "config/Tovrelle/Defaults.json"), "w") as file:
        json.dump({"DidShowTutorial": True, "MonitorPasteboard": True}, file)

    xvfb, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display, HOME=root + "/home",
                       XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
                       XDG_STATE_HOME=root + "/state", XDG_RUNTIME_DIR=root + "/runtime")
    helpers = [subprocess.Popen(["openbox"], env=environment, stderr=subprocess.DEVNULL)]
    wait_until(lambda: x(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").find("window id")
               >= 0, 10)
    helpers.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "right"],
                                    env=environment, stderr=subprocess.DEVNULL))
    wait_until(lambda: x(display, "xdotool", "search", "--onlyvisible", "--class", "trayer"), 10)
    return root, xvfb, display, environment, helpers



def stop_desktop(program, log_file, helpers, xvfb):
    """Ends the program (killed if it takes over 20 s), then the helpers and the X server."""
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()
    log_file.close()
    for helper in helpers:
        helper.terminate()
    xvfb.terminate()

def x(display, *command):
    return subprocess.run(list(command), env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout


def queue_title(display):
    ids = x(display, "xdotool", "search", "--onlyvisible", "--name", "^Tovrelle").split()
    return x(display, "xdotool", "getwindowname", ids[0]).strip() if ids else ""


def text_of(index, size):
    text = "copy-%05d-" % index
    filler = "the quick brown fox jumps over the lazy dog %d " % index
    return (text + filler * (size // len(filler) + 1))[:max(size, len(text))]


def random_size(rng):
    roll = rng.random()
    if roll < 0.6:
        return rng.randint(20, 2000)
    if roll < 0.9:
        return rng.randint(2000, 50_000)
    return rng.randint(50_000, 300_000)


def recorded_copies(data):
    """The copy numbers whose text the store holds."""
    found = set()
    for folder, _, files in os.walk(data):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith(".storedata"):
                connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
                tables = [row[0] for row in connection.execute(
                    "SELECT name FROM sqlite_master WHERE type = 'table'")]
                for table in tables:
                    for row in connection.execute('SELECT * FROM "%s"' % table):
                        for value in row:
                            if isinstance(value, str):
                                value = value.encode()
                            if isinstance(value, bytes):
                                found.update(int(m) for m in TOKEN.findall(value))
                connection.close()
            elif not name.endswith(("-wal", "-shm", "-journal")):
                with open(path, "rb") as file:
                    found.update(int(m) for m in TOKEN.findall(file.read()))
    return found


def logged_changes(log):
    changes = set()
    for line in log.splitlines():
        match = NOT_RECORDED_RANGE.search(line)
        if match:
            changes.update(range(int(match[1]), int(match[2]) + 1))
            continue
        match = NOT_RECORDED_ONE.search(line)
        if match:
            changes.add(int(match[1]))
    return changes


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--mode", choices=["stream", "burst"], default="stream")
    parser.add_argument("--copies", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--hostile", help="a hostile owner's command line, run first")
    parser.add_argument("--busy", type=int, default=0, help="busy loops to run beside it")
    parser.add_argument("--watcher", help="the clipboard owner watcher (default: "
                        "bench/bench_clipboard_owner_watch of the program's build folder)")
    arguments = parser.parse_args()
    rng = random.Random(arguments.seed)
    watcher_path = arguments.watcher or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(arguments.program))), "bench",
        "bench_clipboard_owner_watch")
    if not os.access(watcher_path, os.X_OK):
        raise SystemExit("no owner watcher at %s (build bench_clipboard_owner_watch)" % watcher_path)

    root, xvfb, display, environment, helpers = start_desktop("tovrelle-stream-")
    log_path = os.path.join(root, "tovrelle.log")
    log_file = open(log_path, "w")
    program = subprocess.Popen([arguments.program], env=environment, stderr=log_file,
                               stdout=log_file)
    xclip_errors_path = os.path.join(root, "xclip-errors.log")
    xclip_errors = open(xclip_errors_path, "w")
    busy = [subprocess.Popen(["timeout", "3600", "sh", "-c", "while :; do :; done"])
            for _ in range(arguments.busy)]
    watcher = None
    try:
        if not wait_until(lambda: x(display, "xdotool", "search", "--name", "^Tovrelle"), 30):
            raise SystemExit("the program didn't come up")
        subprocess.run([arguments.program], env=environment, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: queue_title(display) == "Tovrelle (0)", 30):
            raise SystemExit("the queue window didn't show: '%s'" % queue_title(display))

        if arguments.hostile:
            helpers.append(subprocess.Popen(arguments.hostile.split(), env=environment))
            time.sleep(1)
        watcher = subprocess.Popen([watcher_path], env=environment, stdout=subprocess.PIPE,
                                   text=True)
        made = []  # (time the copy stood from)
        started = time.monotonic()
        for index in range(arguments.copies):
            size = random_size(rng) if arguments.mode == "stream" else rng.randint(20, 2000)
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"],
                           input=text_of(index, size).encode(), env=environment, check=True,
                           stdout=subprocess.DEVNULL, stderr=xclip_errors)
            made.append(time.monotonic())
            if arguments.mode == "stream":
                time.sleep(rng.uniform(0.02, 0.9))
        fed = time.monotonic() - started

        # Settled: the queue's count stays the same for 3 s.
        last, since = None, time.monotonic()
        while time.monotonic() - since < 3:
            title = queue_title(display)
            if title != last:
                last, since = title, time.monotonic()
            time.sleep(0.2)
    finally:
        owners = {}
        if watcher:
            watcher.terminate()
            owners = json.loads(watcher.communicate(timeout=20)[0] or "{}")
        for loop in busy:
            loop.kill()
            loop.wait()
        stop_desktop(program, log_file, helpers, xvfb)
        xclip_errors.close()

    with open(log_path) as file:
        log = file.read()
    with open(xclip_errors_path) as file:
        xclip_log = file.read()
    recorded = recorded_copies(os.path.join(root, "data"))
    logged = logged_changes(log)
    stood = [(made[i + 1] if i + 1 < len(made) else float("inf")) - made[i]
             for i in range(len(made))]
    long_ones = [i for i in range(len(made)) if stood[i] >= 0.3]
    lost = [i for i in range(len(made)) if i not in recorded]
    counts = [int(m) for m in re.findall(r"processed -?\d+ vs\. now (\d+)", log)]
    changes = max(counts) if counts else 0
    figures = {
        "mode": arguments.mode + (" after " + arguments.hostile.split()[1]
                                  if arguments.hostile else ""),
        "copies": len(made),
        "seconds": round(fed, 1),
        "stood_0_3s": len(long_ones),
        "recorded": len(recorded & set(range(len(made)))),
        "lost": len(lost),
        "stood_0_3s_lost": len([i for i in lost if stood[i] >= 0.3]),
        "changes": changes,
        "logged": len([c for c in logged if c <= changes]),
        "unaccounted": changes - len(recorded) - len([c for c in logged if c <= changes]),
        "owners_closed": owners.get("windows_destroyed", 0) + owners.get("clients_closed", 0),
        "xclip_errors": len(re.findall(r"X Error of failed request", xclip_log)),
        "busy_loops": arguments.busy,
        "last_recorded": (len(made) - 1) in recorded,
        "queue_window": last,
    }
    print(json.dumps(figures))
    if lost:
        print("lost copies (number, seconds it stood):", file=sys.stderr)
        for i in lost:
            print("  %d %.2f" % (i, stood[i]), file=sys.stderr)
    if xclip_log:
        print("xclip printed:\n" + xclip_log, file=sys.stderr)
    if arguments.keep:
        print("scratch folder:", root, file=sys.stderr)
    else:
        subprocess.run(["rm", "-rf", root])
    if figures["owners_closed"] or figures["xclip_errors"] or figures["stood_0_3s_lost"]:
        sys.exit(1)


if __name__ == "__main__":
    main()
