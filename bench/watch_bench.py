#!/usr/bin/env python3
"""swmgmt watch against swmgmt cores on the same core directory, in the
sandbox (fresh tmpfs over /tmp and /mnt): N archives of 30 processes on
three modules (N = 3,000, 10,000 and 30,000 unless given) renamed into an
empty core directory at once, timed from the first rename to watch's Nth
core-created line; then, side by side, one swmgmt --json cores of the
directory they make (one listing and the whole walk: what watch would pay
for every archive if it listed and walked again per event).  Then 10,000
more renamed in and SIGTERM at once: the time watch takes to end.  Each
time is the median of RUNS runs (default 3).  Prints a markdown table;
exits 1 when a goal is not met (all N told within 10 times one cores of N;
SIGTERM ended within 2 s).

    bench/watch_bench.py [--build BUILD] [N ...]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "snmp"))
import event_receivers as S  # noqa: E402

STOP_GOAL = 2.0
TELL_GOAL = 10.0


def names(count, first_pid):
    return ["core_0x%x02_proc%d_log.%d.tar.gz" % (1 + i % 3, i % 30,
                                                  first_pid + i)
            for i in range(count)]


def staged(folder, wanted):
    staging = os.path.join(folder, "staging")
    os.makedirs(staging, exist_ok=True)
    for name in wanted:
        with open(os.path.join(staging, name), "wb") as f:
            f.write(name.encode())
    return staging


def one_run(build, n):
    """Seconds to tell n renames, to list them with cores, and to end
    on SIGTERM with 10,000 more being told."""
    folder = "/tmp/watch-bench"
    shutil.rmtree(folder, ignore_errors=True)
    cores = os.path.join(folder, "cores")
    os.makedirs(cores)
    conf = os.path.join(folder, "switch.conf")
    with open(conf, "w") as f:
        f.write("directory 6 %s\nentity-map 22 16\nvdc-id 1\n" % cores)
    first, more = names(n, 1000), names(10000, 10000000)
    staging = staged(folder, first + more)
    marker = os.path.join(cores, "core_0x102_marker_log.1.tar.gz")
    with open(marker, "wb") as f:
        f.write(b"m")
    watch = S.Watch(build, "--json", "--since", "@0", switch=conf)
    try:
        watch.events(1, timeout=60)
        started = time.monotonic()
        for name in first:
            os.rename(os.path.join(staging, name), os.path.join(cores, name))
        watch.events(n, timeout=600)
        told = time.monotonic() - started
        started = time.monotonic()
        subprocess.run([os.path.join(build, "tools/swmgmt/swmgmt"),
                        "--switch", conf, "--json", "cores"],
                       stdout=subprocess.DEVNULL, check=True, timeout=600)
        listed = time.monotonic() - started
        for name in more:
            os.rename(os.path.join(staging, name), os.path.join(cores, name))
        started = time.monotonic()
        watch.proc.send_signal(signal.SIGTERM)
        watch.proc.wait(60)
        stopped = time.monotonic() - started
    finally:
        watch.stop()
    return told, listed, stopped


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("sizes", nargs="*", type=int,
                   default=[3000, 10000, 30000])
    a = p.parse_args()
    runs = int(os.environ.get("RUNS", "3"))
    failed = False
    print("| N renamed in at once | watch: all told | swmgmt --json cores "
          "once | ratio | goal | SIGTERM, 10,000 more being told | goal |")
    print("|---:|---:|---:|---:|---|---:|---|")
    for n in a.sizes:
        results = [one_run(a.build, n) for _ in range(runs)]
        told, listed, stopped = (statistics.median(r[i] for r in results)
                                 for i in range(3))
        ratio = told / listed
        ok_tell, ok_stop = ratio <= TELL_GOAL, stopped <= STOP_GOAL
        failed = failed or not (ok_tell and ok_stop)
        print("| %d | %.3f s | %.3f s | %.1f× | ≤ %g× %s | %.3f s | ≤ %g s %s |"
              % (n, told, listed, ratio, TELL_GOAL,
                 "met" if ok_tell else "NOT met", stopped, STOP_GOAL,
                 "met" if ok_stop else "NOT met"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
