#!/usr/bin/env python3
"""The subagent's notifications under a burst, in a fresh network namespace
and the sandbox (scripts/netns.sh): N archives of N/5 processes (N = 1,000,
5,000 and 20,000 unless given) renamed into an empty core directory at
once, with a private snmpd whose one trap2sink is Debian's snmptrapd, while
snmpget asks the master for sysUpTime.0 and coreArchivesCreated.0 over and
over.  Five archives a process: the default limit notifies them all.
Times from the first rename to the Nth coreArchiveCreated logged by
snmptrapd, the GETs' slowest answer and their median, and, with N more
renamed in, the time from SIGTERM to the subagent's end.  Prints a markdown
table; exits 1 when a goal is not met (the slowest GET within 2 s, the
subagent ended within 2 s of SIGTERM).

    bench/notify_burst_bench.py [--build BUILD] [N ...]
"""

import argparse
import os
import signal
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "snmp"))
import notify_burst_test as B  # noqa: E402
import snmp_lab as L  # noqa: E402
import trap_receiver as R  # noqa: E402

GET_GOAL = B.GET_BOUND
STOP_GOAL = B.STOP_BOUND


def created(rx, cores):
    return sum(1 for n in rx.notifications() if n.trap.endswith(B.CREATED)
               and cores in n.value(B.CORE_PATH))


def one_size(build, n):
    lab = L.Lab(build, ".")
    rx = R.TrapReceiver(lab)
    lab.snmpd_extra = "trap2sink 127.0.0.1:%d %s\n" % (rx.port,
                                                       R.TRAP_COMMUNITY)
    lab._write_snmpd_conf()
    rx.start()
    lab.start_snmpd()
    try:
        folder = tempfile.mkdtemp(dir=lab.dir)
        conf, cores = B.own_switch(folder)
        staging, names = B.stage(folder, n // 5, 5, 10000)
        # Processes of their own: the limit per process lets them all go.
        _, more = B.stage(folder, n // 5, 5, 10000 + n, prefix="more")
        lab.start_agent(switch_conf=conf)
        getter = B.Getter(lab)
        getter.start()
        started = time.monotonic()
        for name in names:
            os.rename(os.path.join(staging, name), os.path.join(cores, name))
        while created(rx, cores) < n:
            time.sleep(0.2)
        told = time.monotonic() - started
        getter.stop()
        for name in more:
            os.rename(os.path.join(staging, name), os.path.join(cores, name))
        while created(rx, cores) == n:
            time.sleep(0.02)
        started = time.monotonic()
        lab.agent.proc.send_signal(signal.SIGTERM)
        lab.agent.proc.wait(60)
        stopped = time.monotonic() - started
        return told, getter.times, len(getter.failed), stopped
    finally:
        lab.close()
        rx.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("sizes", nargs="*", type=int, default=[1000, 5000, 20000])
    a = p.parse_args()
    L.stage_sample_switch(a.build, ".")
    failed = False
    print("| N at once | all notified | GETs | median GET | slowest GET | "
          "goal | SIGTERM, N more to go | goal |")
    print("|---:|---:|---:|---:|---:|---|---:|---|")
    for n in a.sizes:
        told, times, unanswered, stopped = one_size(a.build, n)
        ok_get = unanswered == 0 and max(times) <= GET_GOAL
        ok_stop = stopped <= STOP_GOAL
        failed = failed or not (ok_get and ok_stop)
        print("| %d | %.2f s | %d | %.3f s | %.3f s | ≤ %g s %s | %.3f s | "
              "≤ %g s %s |" % (n, told, len(times), statistics.median(times),
                               max(times), GET_GOAL,
                               "met" if ok_get else "NOT met", stopped,
                               STOP_GOAL, "met" if ok_stop else "NOT met"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
