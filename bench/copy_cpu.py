#!/usr/bin/env python3
"""What one copy costs the running program, measured from outside.

Starts each given build of the program on a private Xvfb with openbox (no tray: its queue
window shows and records; the pointer rests in the screen's corner, away from it, as when a
person copies in another window), makes a few copies to warm it up, then feeds the programs copies
of a 1 KB text with xclip, in turns (program A, then B, ...), each copy 0.5 s before the
next. The program's processor time is read from /proc/<pid>/stat (utime + stime: every
thread, also those that ended) before and after the copies, and per copy from
/proc/<pid>/task/*/schedstat (finer than the clock ticks of stat, threads alive only). Wake-ups: each thread's voluntary context switches
(/proc/<pid>/task/*/status), per copy, by thread name. With --strace, strace -f -c counts
the program's system calls over the copies (into <file>.<n>, one per program).

Figures per program: ms_per_copy (the stat total over the copies), min_ms and median_ms (per
copy, schedstat), idle_ms_per_10s (nothing copied, before the copies) and the number of
threads.

With --clippings N each program starts over a store of N plain text clippings (the launch and
recording benches' store, written by bench_write_clipping_store, found beside the first
program's build unless --store-writer names it): what a copy costs a long history.

    bench/copy_cpu.py --program build-rel/app/tovrelle --copies 40
    bench/copy_cpu.py --program main-rel/app/tovrelle --program build-rel/app/tovrelle
    bench/copy_cpu.py --program build-rel/app/tovrelle --clippings 100000 --clippings 1000
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from copy_stream import start_xvfb, wait_until, x

TICK = os.sysconf("SC_CLK_TCK")


def stat_seconds(pid):
    with open("/proc/%d/stat" % pid) as file:
        fields = file.read().rsplit(")", 1)[1].split()
    # utime and stime: fields 14 and 15, counted from the pid; fields[0] is field 3.
    return (int(fields[11]) + int(fields[12])) / TICK


def schedstat_seconds(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as file:
                total += int(file.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def switches_by_thread(pid):
    """Each thread's name and voluntary context switches (its wake-ups after waiting)."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as file:
                status = dict(line.split(":", 1) for line in file if ":" in line)
            counts[(status["Name"].strip(), task)] = int(status["voluntary_ctxt_switches"])
        except (FileNotFoundError, ProcessLookupError, KeyError):
            pass
    return counts


def wake_ups(before, after):
    """Wake-ups between two counts, per thread name (threads that ended are left out)."""
    by_name = {}
    for key, count in after.items():
        by_name[key[0]] = by_name.get(key[0], 0) + count - before.get(key, 0)
    return by_name


def text_of(index):
    text = "copy-%05d-" % index
    filler = "the quick brown fox jumps over the lazy dog "
    return (text + filler * 30)[:1024]


def write_store(writer, count):
    """A folder holding a store file of `count` clippings, to be copied for each program."""
    folder = tempfile.mkdtemp(prefix="tovrelle-cpu-store-")
    subprocess.run([writer, os.path.join(folder, "Pasteboard.storedata"), str(count)],
                   check=True)
    return folder


class Desktop:
    def __init__(self, program, clippings=0, store=None):
        self.program_path = program
        self.clippings = clippings
        self.root = tempfile.mkdtemp(prefix="tovrelle-cpu-")
        for folder in ("home", "config/Tovrelle", "data", "state", "runtime"):
            os.makedirs(os.path.join(self.root, folder), exist_ok=True)
        if store:
            shutil.copytree(store, os.path.join(self.root, "data/Tovrelle"))
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        with open(os.path.join(self.root, "config/Tovrelle/Defaults.json"), "w") as file:
            json.dump({"DidShowTutorial": True}, file)
        self.xvfb, self.display = start_xvfb()
        self.environment = dict(
            os.environ, DISPLAY=self.display, HOME=self.root + "/home",
            XDG_CONFIG_HOME=self.root + "/config", XDG_DATA_HOME=self.root + "/data",
            XDG_STATE_HOME=self.root + "/state", XDG_RUNTIME_DIR=self.root + "/runtime")
        self.openbox = subprocess.Popen(["openbox"], env=self.environment,
                                        stderr=subprocess.DEVNULL)
        wait_until(lambda: x(self.display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
                   .strip().endswith(tuple("0123456789abcdef")), 10)
        self.log = open(os.path.join(self.root, "tovrelle.log"), "w")
        self.process = subprocess.Popen([program], env=self.environment, stdout=self.log,
                                        stderr=self.log)
        self.count = clippings
        if not wait_until(lambda: self.title() == "Tovrelle (%d)" % clippings, 120):
            raise SystemExit("%s: the queue window didn't show" % program)
        # The pointer rests away from the window, as when a person copies in another one.
        x(self.display, "xdotool", "mousemove", "1270", "790")

    def title(self):
        ids = x(self.display, "xdotool", "search", "--onlyvisible", "--name", r"^Tovrelle \(")
        ids = ids.split()
        return x(self.display, "xdotool", "getwindowname", ids[0]).strip() if ids else ""

    def copy(self, index):
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"],
                       input=text_of(index).encode(), env=self.environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.count += 1
        expected = "Tovrelle (%d)" % self.count
        if not wait_until(lambda: self.title() == expected, 10):
            raise SystemExit("%s: copy %d wasn't recorded" % (self.program_path, index))

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()
        self.openbox.terminate()
        self.xvfb.terminate()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--copies", type=int, default=40)
    parser.add_argument("--gap", type=float, default=0.5)
    parser.add_argument("--warm-up", type=int, default=5)
    parser.add_argument("--strace", help="count the system calls of the copies into this file")
    parser.add_argument("--clippings", type=int, action="append",
                        help="the clippings each program starts with (given twice or more: "
                             "each program runs once with each, in turns)")
    parser.add_argument("--store-writer", help="bench_write_clipping_store of a build")
    arguments = parser.parse_args()

    counts = arguments.clippings or [0]
    writer = arguments.store_writer or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(arguments.program[0]))), "bench",
        "bench_write_clipping_store")
    stores = {count: write_store(writer, count) if count else None for count in counts}
    desktops = [Desktop(program, count, stores[count])
                for count in counts for program in arguments.program]
    try:
        index = 0
        for _ in range(arguments.warm_up):
            for desktop in desktops:
                index += 1
                desktop.copy(index)
                time.sleep(arguments.gap)
        idle_before = [schedstat_seconds(d.process.pid) for d in desktops]
        time.sleep(10)
        idle = [schedstat_seconds(d.process.pid) - b for d, b in zip(desktops, idle_before)]
        per_copy = [[] for _ in desktops]
        tracers = []
        if arguments.strace:
            for number, desktop in enumerate(desktops):
                tracers.append(subprocess.Popen(
                    ["strace", "-f", "-c", "-o", "%s.%d" % (arguments.strace, number),
                     "-p", str(desktop.process.pid)], stderr=subprocess.DEVNULL))
            time.sleep(1)
        stat_before = [stat_seconds(d.process.pid) for d in desktops]
        switches_before = [switches_by_thread(d.process.pid) for d in desktops]
        for _ in range(arguments.copies):
            for number, desktop in enumerate(desktops):
                index += 1
                start = time.monotonic()
                before = schedstat_seconds(desktop.process.pid)
                desktop.copy(index)
                time.sleep(max(0, start + arguments.gap - time.monotonic()))
                per_copy[number].append(schedstat_seconds(desktop.process.pid) - before)
        stat_total = [stat_seconds(d.process.pid) - b for d, b in zip(desktops, stat_before)]
        woken = [wake_ups(b, switches_by_thread(d.process.pid))
                 for d, b in zip(desktops, switches_before)]
        for tracer in tracers:
            tracer.send_signal(2)
            tracer.wait(30)
        for number, desktop in enumerate(desktops):
            print(json.dumps({
                "program": desktop.program_path,
                "clippings": desktop.clippings,
                "copies": arguments.copies,
                "ms_per_copy": round(stat_total[number] / arguments.copies * 1e3, 2),
                "min_ms": round(min(per_copy[number]) * 1e3, 2),
                "median_ms": round(statistics.median(per_copy[number]) * 1e3, 2),
                "idle_ms_per_10s": round(idle[number] * 1e3, 2),
                "threads": len(os.listdir("/proc/%d/task" % desktop.process.pid)),
                "wake_ups_per_copy": round(sum(woken[number].values()) / arguments.copies, 1),
                "wake_ups_by_thread": {name: round(count / arguments.copies, 1)
                                       for name, count in sorted(woken[number].items())
                                       if count},
            }))
    finally:
        for desktop in desktops:
            desktop.close()
        for store in stores.values():
            if store:
                shutil.rmtree(store, ignore_errors=True)


if __name__ == "__main__":
    main()
