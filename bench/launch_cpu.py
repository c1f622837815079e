#!/usr/bin/env python3
"""What a launch costs the program until its window shows its rows, measured from outside.

Each given build of the program gets a private Xvfb with openbox (no tray: the queue window
shows at once) and a store of N plain text clippings (written by bench_write_clipping_store,
found beside the first program's build unless --store-writer names it), over which it is
launched once, left to rest and quit (the first launch over a new store does work of its own
once, as a migration). Each launch then starts the program over a fresh copy of those files
through bench_launch_watch (built beside the first program's build unless --watcher names
it), which holds it (SIGSTOP) as soon as the X server makes its window viewable with the
rows' count in its title, ends it and reports:

  cpu_ms    the processor time of the whole process from the exec on (the dynamic loader
            included), every thread, those that ended too: the rusage of the reaped process,
            the total of utime and stime of /proc/<pid>/stat in microseconds rather than clock
            ticks
  wall_ms   the time from the start until the window showed

The programs launch in turns (A, B, A, B, ... with the first of each round alternating), so
that they meet the same load of the machine. Reported per program and store size: min and
median of each measure, and the load average before and after.

    bench/launch_cpu.py --program main-rel/app/tovrelle --program build-rel/app/tovrelle \
        --clippings 1000 --clippings 100000 --launches 9
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from copy_cpu import schedstat_seconds, write_store
from copy_stream import start_xvfb, wait_until, x


class Display:
    """A private X server with openbox, where one program is launched again and again."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tovrelle-launch-")
        self.xvfb, self.display = start_xvfb()
        self.environment = dict(os.environ, DISPLAY=self.display)
        self.openbox = subprocess.Popen(["openbox"], env=self.environment,
                                        stderr=subprocess.DEVNULL)
        wait_until(lambda: x(self.display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
                   .strip().endswith(tuple("0123456789abcdef")), 10)

    def rows_shown(self, count):
        return bool(x(self.display, "xdotool", "search", "--onlyvisible", "--name",
                      r"^Tovrelle \(%d\)$" % count).strip())

    def environment_for(self, home):
        return dict(self.environment, HOME=home + "/home", XDG_CONFIG_HOME=home + "/config",
                    XDG_DATA_HOME=home + "/data", XDG_STATE_HOME=home + "/state",
                    XDG_RUNTIME_DIR=home + "/runtime")

    def start(self, program, home, count):
        """Starts the program with its files in `home`, and waits until its rows show."""
        process = subprocess.Popen([program], env=self.environment_for(home), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while True:
            if self.rows_shown(count):
                return process
            if time.monotonic() > deadline or process.poll() is not None:
                process.kill()
                process.wait()
                raise SystemExit("%s: the rows didn't show" % program)

    def prepare(self, program, store, count):
        """A folder of the program's files over the store as a person's would be: the program
        was launched over them once, did its first-launch work and quit."""
        home = tempfile.mkdtemp(prefix="prepared-", dir=self.root)
        for folder in ("home", "config/Tovrelle", "state", "runtime"):
            os.makedirs(os.path.join(home, folder))
        shutil.copytree(store, os.path.join(home, "data/Tovrelle"))
        os.chmod(os.path.join(home, "runtime"), 0o700)
        with open(os.path.join(home, "config/Tovrelle/Defaults.json"), "w") as file:
            json.dump({"DidShowTutorial": True}, file)
        process = self.start(program, home, count)
        # Until it rests: less than 10 ms of processor time in half a second.
        deadline = time.monotonic() + 120
        used = schedstat_seconds(process.pid)
        while time.monotonic() < deadline:
            time.sleep(0.5)
            before, used = used, schedstat_seconds(process.pid)
            if used - before < 0.01:
                break
        process.terminate()
        process.wait(60)
        return home

    def launch(self, watcher, program, prepared, count):
        """One launch over a copy of `prepared` until the rows show: (cpu_ms, wall_ms)."""
        home = os.path.join(self.root, "run")
        shutil.rmtree(home, ignore_errors=True)
        shutil.copytree(prepared, home)
        result = subprocess.run([watcher, "Tovrelle (%d)" % count, program],
                                env=self.environment_for(home), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, check=False)
        if result.returncode != 0:
            raise SystemExit("%s: the rows didn't show" % program)
        figures = json.loads(result.stdout)
        return figures["cpu_ms"], figures["wall_ms"]

    def close(self):
        self.openbox.terminate()
        self.xvfb.terminate()
        self.openbox.wait()
        self.xvfb.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def summary(values):
    return {"min": round(min(values), 1), "median": round(statistics.median(values), 1)}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--clippings", type=int, action="append")
    parser.add_argument("--launches", type=int, default=7)
    parser.add_argument("--store-writer", help="bench_write_clipping_store of a build")
    parser.add_argument("--watcher", help="bench_launch_watch of a build")
    arguments = parser.parse_args()

    counts = arguments.clippings or [1000]
    bench = os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(arguments.program[0]))), "bench")
    writer = arguments.store_writer or os.path.join(bench, "bench_write_clipping_store")
    watcher = arguments.watcher or os.path.join(bench, "bench_launch_watch")
    stores = {count: write_store(writer, count) for count in counts}
    displays = [Display() for _ in arguments.program]
    prepared = {(number, count): displays[number].prepare(program, stores[count], count)
                for number, program in enumerate(arguments.program) for count in counts}
    results = {(p, c): [] for p in range(len(arguments.program)) for c in counts}
    load_before = os.getloadavg()
    try:
        for launch in range(arguments.launches):
            order = list(range(len(arguments.program)))
            if launch % 2:
                order.reverse()
            for count in counts:
                for number in order:
                    results[(number, count)].append(displays[number].launch(
                        watcher, arguments.program[number], prepared[(number, count)], count))
    finally:
        for display in displays:
            display.close()
        for store in stores.values():
            shutil.rmtree(store, ignore_errors=True)
    load_after = os.getloadavg()
    for (number, count), launches in results.items():
        print(json.dumps({
            "program": arguments.program[number],
            "clippings": count,
            "launches": len(launches),
            "cpu_ms": summary([each[0] for each in launches]),
            "wall_ms": summary([each[1] for each in launches]),
            "load": [round(value, 1) for value in load_before + load_after],
        }))


if __name__ == "__main__":
    main()
