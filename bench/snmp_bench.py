#!/usr/bin/env python3
"""snmpbulkwalk of the subagent's core archive table over 1,000 archives and
of its fabric copy status table over 10,000 switches, against the same walk
of in-memory copies of the same rows served by the same subagent framework
(swmgmt-agentx --static-copy).  Each figure is the median of five runs,
interleaved; inside scripts/netns.sh (scripts/snmp-bench.sh).

The subagent serves the core table from one reading of the core directory
(the library's whole GETNEXT walk and one listing for the paths), kept
while an inotify watch on the directory reports nothing: the first walk
after a change takes a new reading, and while the directory is unsettled
(changed within 2 s) every library call of that reading lists the
directory itself, as the library does.  The timed walk waits until the
directory has settled; a walk just after a change is shown too, without a
goal.  The status table is the whole status walk taken on the first request
after the fabric status file changed, then kept.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__) or ".", "..",
                                "tests", "snmp"))
import snmp_lab as L  # noqa: E402

ARCHIVES = 1000
SWITCHES = 10000
MODULES = 8
PROCESSES = ["zone", "fspf", "snmpd", "fcdomain", "port_mgr", "vsan_mgr",
             "rib", "acl_mgr"]
RUNS = 5
REPETITIONS = 25  # snmpbulkwalk -Cr, the same for every walk

CORE_TABLE = L.ENTERPRISE + ".1.2.3"
FABRIC_TABLE = L.ENTERPRISE + ".1.3.3"
STATIC_CORE = L.ENTERPRISE + ".99.2.3"
STATIC_FABRIC = L.ENTERPRISE + ".99.3.3"


def stage(build, source):
    L.stage_sample_switch(build, source)
    cores = "/tmp/bench/cores"
    os.makedirs(cores)
    for n in range(ARCHIVES):
        module = 1 + n % MODULES
        name = "core_0x%d02_%s_log.%d.tar.gz" % (
            module, PROCESSES[n // MODULES % len(PROCESSES)], 10000 + n)
        with open(os.path.join(cores, name), "wb"):
            pass
    conf = "/tmp/bench/switch.conf"
    with open(conf, "w") as f:
        f.write("directory 6 %s\nentity-map 22 16\nvdc-id 1\n" % cores)
    description = "/tmp/bench/fabric.txt"
    with open(description, "w") as f:
        for n in range(SWITCHES):
            f.write("20:00:00:0d:ec:%02x:%02x:%02x 10.%d.%d.%d 0 0 0 -\n" % (
                n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF, n >> 16 & 0xFF,
                n >> 8 & 0xFF, n & 0xFF))
    subprocess.run([os.path.join(build, "tools/write-fabric-status/write-fabric-status"),
                    description, "/mnt/pss/fabric_copy_r_s_status"], check=True)
    return conf, cores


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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    a = p.parse_args()
    build, source = a.build, a.source
    conf, cores = stage(build, source)
    lab = L.Lab(build, source, switch_conf=conf)
    times = {k: [] for k in ("core changed", "core settled", "core static",
                             "fabric cold", "fabric static")}
    try:
        lab.start_snmpd()
        lab.start_agent(["--static-copy"], wait=120)
        counts = {}
        for run in range(RUNS):
            order = sorted(times, key=lambda k: hash((k, run)))
            for case in order:
                if case == "core changed":
                    # A name comes and goes: the library's kept listing goes
                    # and the directory is unsettled for the whole walk.
                    marker = os.path.join(cores, "marker")
                    open(marker, "w").close()
                    os.remove(marker)
                    t, values = timed_walk(lab, CORE_TABLE)
                elif case == "core settled":
                    wait_settled(cores)
                    t, values = timed_walk(lab, CORE_TABLE)
                elif case == "core static":
                    t, values = timed_walk(lab, STATIC_CORE)
                elif case == "fabric cold":
                    os.utime("/mnt/pss/fabric_copy_r_s_status")
                    t, values = timed_walk(lab, FABRIC_TABLE)
                else:
                    t, values = timed_walk(lab, STATIC_FABRIC)
                times[case].append(t)
                counts.setdefault(case, values)
                if counts[case] != values:
                    raise RuntimeError("%s: the walk changed" % case)
        for real, copy in (("core changed", "core static"),
                           ("core settled", "core static"),
                           ("fabric cold", "fabric static")):
            if counts[real] != counts[copy]:
                raise RuntimeError("%s and %s differ" % (real, copy))
    finally:
        statuses = lab.close()
    if statuses != [0, 0]:
        raise RuntimeError("daemons stopped with %r" % statuses)

    print("snmpbulkwalk -Cr%d, median of %d runs; %d archives on %d modules "
          "(%d varbinds), %d switches + the local one (%d varbinds)\n" % (
              REPETITIONS, RUNS, ARCHIVES, MODULES, len(counts["core static"]),
              SWITCHES, len(counts["fabric static"])))
    print("| walk | subagent | static copy | ratio | goal |")
    print("|---|---:|---:|---:|---:|")
    med = {k: statistics.median(v) for k, v in times.items()}
    met = True
    for label, real, copy, goal in (
            ("core archive table, directory settled >= %.1f s" % SETTLED,
             "core settled", "core static", True),
            ("core archive table, directory changed just before",
             "core changed", "core static", False),
            ("fabric status table, walk taken anew", "fabric cold",
             "fabric static", True)):
        ratio = med[real] / med[copy]
        verdict = ("<= 2 met" if ratio <= 2 else "<= 2 NOT met") if goal else "none"
        met = met and (not goal or ratio <= 2)
        print("| %s | %.3f s | %.3f s | %.2f | %s |" % (
            label, med[real], med[copy], ratio, verdict))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
