#!/usr/bin/env python3
"""snmpbulkwalk of the MIB's tables in its two forms, side by side in one
run (scripts/snmp-bench.sh, inside scripts/netns.sh):

- the subagent's core archive table over 1,000, 4,000 and 16,000 archives
  on eight modules, the directory settled and just after a change, against
  the same walk of in-memory copies of the same rows served by the same
  subagent (swmgmt-agentx --static-copy), and the scaling exponent of the
  settled walk over the three sizes;
- its fabric copy status table over 10,000 switches and the local one,
  against its static copy;
- the module in snmpd (swmgmt.so) walking the core table of 1,000 archives
  and the status table, per 1,000 varbinds, against snmpd's own
  hrSWRunTable walked in the same run (processes started to bring it near
  1,000 rows) and against the subagent.

Each figure is the median of five runs, interleaved: first the core table
at every size (the three subagents running), then the status table, the
module and hrSWRunTable beside the subagent of 1,000 archives.  The subagent serves
the core table from one reading of the core directory kept while an
inotify watch on it reports nothing: the walk after a change takes one new
reading.  The status table is the whole status walk, taken on the first
request after the fabric status file changed.
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__) or ".", "..",
                                "tests", "snmp"))
import snmp_lab as L  # noqa: E402

SIZES = (1000, 4000, 16000)
MODULE_SIZE = 1000  # the core table the module's rows are timed on
SWITCHES = 10000
MODULES = 8
PROCESSES = ["zone", "fspf", "snmpd", "fcdomain", "port_mgr", "vsan_mgr",
             "rib", "acl_mgr"]
RUNS = 5
REPETITIONS = 25  # snmpbulkwalk -Cr, the same for every walk
HR_SW_RUN_ROWS = 1000  # processes wanted in hrSWRunTable

CORE_TABLE = L.ENTERPRISE + ".1.2.3"
FABRIC_TABLE = L.ENTERPRISE + ".1.3.3"
STATIC_CORE = L.ENTERPRISE + ".99.2.3"
STATIC_FABRIC = L.ENTERPRISE + ".99.3.3"
HR_SW_RUN_TABLE = "1.3.6.1.2.1.25.4.2"

GOALS = {"core settled": 1.3, "core changed": 1.5, "fabric": 1.2,
         "exponent": 1.05, "module vs hrSWRun": 1.5, "subagent vs module": 5}


def stage(build, source):
    L.stage_sample_switch(build, source)
    confs = {}
    for size in SIZES:
        cores = "/tmp/bench/cores-%d" % size
        os.makedirs(cores)
        for n in range(size):
            module = 1 + n % MODULES
            name = "core_0x%d02_%s_log.%d.tar.gz" % (
                module, PROCESSES[n // MODULES % len(PROCESSES)], 10000 + n)
            with open(os.path.join(cores, name), "wb"):
                pass
        conf = "/tmp/bench/switch-%d.conf" % size
        with open(conf, "w") as f:
            f.write("directory 6 %s\nentity-map 22 16\nvdc-id 1\n" % cores)
        confs[size] = (conf, cores)
    description = "/tmp/bench/fabric.txt"
    with open(description, "w") as f:
        for n in range(SWITCHES):
            f.write("20:00:00:0d:ec:%02x:%02x:%02x 10.%d.%d.%d 0 0 0 -\n" % (
                n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF, n >> 16 & 0xFF,
                n >> 8 & 0xFF, n & 0xFF))
    subprocess.run([os.path.join(build, "tools/write-fabric-status/write-fabric-status"),
                    description, "/mnt/pss/fabric_copy_r_s_status"], check=True)
    return confs


SETTLED = 2.5  # seconds since the directory's last change; the library needs 2


def wait_settled(path):
    st = os.stat(path)
    changed = max(st.st_mtime, st.st_ctime)
    delay = changed + SETTLED - time.time()
    if delay > 0:
        time.sleep(delay)


def timed_walk(lab, root):
    started = time.perf_counter()
    r = lab.client("snmpbulkwalk", "-Cr%d" % REPETITIONS, root, mib=False,
                   options=["-On", "-Ox", "-Oe"], timeout=10)
    elapsed = time.perf_counter() - started
    if r.returncode != 0:
        raise RuntimeError(r.stderr)
    lines = r.stdout.splitlines()
    return elapsed, [line.split(" = ", 1)[1] for line in lines if " = " in line]


def change(cores):
    # A name comes and goes: the subagent's watch reports it, and the next
    # request takes a new reading.
    marker = os.path.join(cores, "marker")
    open(marker, "w").close()
    os.remove(marker)


class Cases:
    """Timed walks by case name, interleaved over RUNS runs; the values of
    each case's walks checked equal (but hrSWRunTable's, whose processes
    come and go)."""

    def __init__(self):
        self.times = {}
        self.values = {}

    def run(self, cases):
        for run in range(RUNS):
            for name in sorted(cases, key=lambda k: hash((k, run))):
                t, values = cases[name]()
                self.times.setdefault(name, []).append(t)
                if name.startswith("hrSWRun"):
                    self.values.setdefault(name, []).append(len(values))
                    continue
                self.values.setdefault(name, values)
                if self.values[name] != values:
                    raise RuntimeError("%s: the walk changed" % name)

    def median(self, name):
        return statistics.median(self.times[name])

    def varbinds(self, name):
        v = self.values[name]
        return statistics.median(v) if name.startswith("hrSWRun") else len(v)

    def same(self, a, b):
        if self.values[a] != self.values[b]:
            raise RuntimeError("%s and %s differ" % (a, b))


def subagent_core_cases(lab, cores, size, cases):
    def settled():
        wait_settled(cores)
        return timed_walk(lab, CORE_TABLE)

    def changed():
        change(cores)
        return timed_walk(lab, CORE_TABLE)

    cases.update({
        "core settled %d" % size: settled, "core changed %d" % size: changed,
        "core static %d" % size: lambda: timed_walk(lab, STATIC_CORE)})


def subagent_other_cases(lab, cores, cases):
    def core():
        wait_settled(cores)
        return timed_walk(lab, CORE_TABLE)

    def fabric():
        os.utime("/mnt/pss/fabric_copy_r_s_status")
        return timed_walk(lab, FABRIC_TABLE)

    cases.update({"subagent core": core, "fabric": fabric,
                  "fabric static": lambda: timed_walk(lab, STATIC_FABRIC)})


def stop(lab):
    statuses = lab.close()
    if statuses != [0, 0]:
        raise RuntimeError("daemons stopped with %r" % statuses)


def module_cases(lab, cores, cases):
    def core():
        wait_settled(cores)
        return timed_walk(lab, CORE_TABLE)

    def fabric():
        os.utime("/mnt/pss/fabric_copy_r_s_status")
        return timed_walk(lab, FABRIC_TABLE)

    cases.update({"module core": core, "module fabric": fabric,
                  "hrSWRun": lambda: timed_walk(lab, HR_SW_RUN_TABLE)})


def start_sleepers():
    """Processes enough for hrSWRunTable to have about HR_SW_RUN_ROWS
    rows."""
    running = sum(1 for n in os.listdir("/proc") if n.isdigit())
    return [subprocess.Popen(["sleep", "600"])
            for _ in range(max(0, HR_SW_RUN_ROWS - running))]


def exponent(sizes, times):
    # The least-squares slope of log(time) over log(size).
    xs = [math.log(s) for s in sizes]
    ys = [math.log(t) for t in times]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    return (sum((x - mx) * (y - my) for x, y in zip(xs, ys)) /
            sum((x - mx) ** 2 for x in xs))


def verdict(value, goal, at_least=False):
    ok = value >= goal if at_least else value <= goal
    return ("%s %g %s" % (">=" if at_least else "<=", goal,
                          "met" if ok else "NOT met")), ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    a = p.parse_args()
    build, source = a.build, a.source
    confs = stage(build, source)
    results = Cases()
    labs = {}
    sleepers = []
    try:
        # The core table at every size, interleaved, so that the sizes
        # meet the same load of the shared machine.
        cases = {}
        for size in SIZES:
            conf, cores = confs[size]
            labs[size] = L.Lab(build, source, switch_conf=conf)
            labs[size].start_snmpd()
            labs[size].start_agent(["--static-copy"], wait=300)
            subagent_core_cases(labs[size], cores, size, cases)
        results.run(cases)
        for size in SIZES:
            if size != MODULE_SIZE:
                stop(labs.pop(size))
            results.same("core settled %d" % size, "core static %d" % size)
            results.same("core changed %d" % size, "core static %d" % size)
        # Then the status table, the module and hrSWRunTable beside the
        # subagent of MODULE_SIZE archives, the other subagents gone (each
        # subagent's notifications walk the status table when its file
        # changes).
        conf, cores = confs[MODULE_SIZE]
        labs["module"] = L.Lab(build, source, switch_conf=conf, form=L.MODULE)
        labs["module"].start_snmpd()
        labs["module"].start_agent()
        cases = {}
        subagent_other_cases(labs[MODULE_SIZE], cores, cases)
        module_cases(labs["module"], cores, cases)
        sleepers = start_sleepers()
        results.run(cases)
        for lab in list(labs):
            stop(labs.pop(lab))
        results.same("fabric", "fabric static")
        results.same("module core", "subagent core")
        results.same("module fabric", "fabric static")
    finally:
        for s in sleepers:
            s.kill()
            s.wait()
        for lab in labs.values():
            lab.close()
    return report(results)


def report(r):
    met = True
    print("snmpbulkwalk -Cr%d, median of %d runs, interleaved; core archives "
          "on %d modules, %d switches + the local one\n" % (
              REPETITIONS, RUNS, MODULES, SWITCHES))
    print("| walk | varbinds | subagent | static copy | ratio | goal |")
    print("|---|---:|---:|---:|---:|---:|")
    rows = []
    for size in SIZES:
        rows.append(("core table, %d archives, directory settled >= %.1f s" %
                     (size, SETTLED), "core settled %d" % size,
                     "core static %d" % size, GOALS["core settled"]))
    for size in SIZES:
        rows.append(("core table, %d archives, just after a change" % size,
                     "core changed %d" % size, "core static %d" % size,
                     GOALS["core changed"]))
    rows.append(("status table, %d switches, walk taken anew" % (SWITCHES + 1),
                 "fabric", "fabric static", GOALS["fabric"]))
    for label, real, copy, goal in rows:
        ratio = r.median(real) / r.median(copy)
        text, ok = verdict(ratio, goal)
        met = met and ok
        print("| %s | %d | %.3f s | %.3f s | %.2f | %s |" % (
            label, r.varbinds(real), r.median(real), r.median(copy), ratio,
            text))
    print()
    print("| scaling exponent over %s archives | subagent settled | "
          "static copy | goal |" % " / ".join("{:,}".format(s) for s in SIZES))
    print("|---|---:|---:|---:|")
    e = exponent(SIZES, [r.median("core settled %d" % s) for s in SIZES])
    e_copy = exponent(SIZES, [r.median("core static %d" % s) for s in SIZES])
    text, ok = verdict(e, GOALS["exponent"])
    met = met and ok
    print("| time ~ N^e | %.3f | %.3f | %s |" % (e, e_copy, text))
    print()

    def per_1000(name):
        return r.median(name) / r.varbinds(name) * 1000

    print("| walk | varbinds | median | per 1,000 varbinds | against | ratio "
          "| goal |")
    print("|---|---:|---:|---:|---|---:|---:|")
    hr = per_1000("hrSWRun")
    print("| snmpd's own hrSWRunTable | %d | %.3f s | %.4f s | | | |" % (
        r.varbinds("hrSWRun"), r.median("hrSWRun"), hr))
    for label, name, sub in (
            ("module, core table, %d archives" % MODULE_SIZE, "module core",
             "subagent core"),
            ("module, status table, %d switches" % (SWITCHES + 1),
             "module fabric", "fabric")):
        mine = per_1000(name)
        text, ok = verdict(mine / hr, GOALS["module vs hrSWRun"])
        met = met and ok
        print("| %s | %d | %.3f s | %.4f s | hrSWRunTable | %.2f | %s |" % (
            label, r.varbinds(name), r.median(name), mine, mine / hr, text))
        faster = per_1000(sub) / mine
        text, ok = verdict(faster, GOALS["subagent vs module"], at_least=True)
        met = met and ok
        print("| the subagent, the same walk | %d | %.3f s | %.4f s | the "
              "module | %.2f (subagent / module) | %s |" % (
                  r.varbinds(sub), r.median(sub), per_1000(sub), faster, text))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
