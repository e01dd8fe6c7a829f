"""A fleet of simulated switches on one bridge, scraped by one SNMP exporter
and one Prometheus (prometheus_lab.Scraper), inside scripts/netns.sh.

Each switch lives in network and mount namespaces of its own, held by a
sleeping process: a veth pair joins its eth0 (10.23.0.K) to the bridge in
the caller's namespace, where the exporter and Prometheus run (10.23.0.254);
its snmpd, subagent and swmgmt run there through nsenter.  Its files are
generated in /tmp/fleet/switch-K, different per switch: the switch
description (its VDC K, so its own local status file /tmp/cfg_status.log_K,
and its supervisor state), the core directory, and the fabric status file,
bound over /mnt/pss inside its mount namespace alone.  Used by the fleet
test, scripts/fleet-demo.sh and the fleet benchmark."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import prometheus_lab as P  # noqa: E402
from prometheus_lab import L  # noqa: E402

ROOT = "/tmp/fleet"
BRIDGE = "fleet0"
PREFIX = "10.23.0."
MANAGER = PREFIX + "254"
PROCESSES = ("fcdomain", "zone", "fspf", "port_mgr", "snmpd", "ipfc",
             "rib", "vshd")
# Supervisor answers by switch (status, supervisors, redundancy mode, word
# 3, state, peer node): active with a standby peer, active alone, standby
# under an active peer.
SUPERVISORS = (
    ("local-supervisor 0 2 3 0 5 0x2", "peer-supervisor  0 2 3 0 6 0x1"),
    ("local-supervisor 0 1 1 0 5 0x2", "peer-supervisor  0 1 1 0 0 0x1"),
    ("local-supervisor 0 2 3 0 6 0x2", "peer-supervisor  0 2 3 0 5 0x1"),
)


def address(k):
    return PREFIX + str(k)


def local_wwn(k):
    return "20:00:00:0d:ec:%02x:00:01" % k


def run(*argv):
    subprocess.run(argv, check=True, capture_output=True, timeout=30)


def namespaces_usable():
    """None when this process can make network and mount namespaces and a
    bridge, or why not."""
    try:
        r = subprocess.run(["unshare", "--net", "--mount", "--propagation",
                            "private", "ip", "link", "add", "probe0", "type",
                            "bridge"], capture_output=True, text=True,
                           timeout=10)
    except OSError as e:
        return str(e)
    return None if r.returncode == 0 else (
        "no network and mount namespaces with a bridge here: " +
        r.stderr.strip())


def write_switch(folder, k, archives, fabric_rows):
    """The files of switch k: archives core archives (empty, each its own
    process, pid and time), a fabric status of fabric_rows switches with
    itself (every WWN its own across the fleet; every fourth switch sees a
    failed copy),
    its supervisor state and VDC.  Returns the switch description."""
    cores = os.path.join(folder, "cores")
    pss = os.path.join(folder, "pss")
    os.makedirs(cores)
    os.makedirs(pss)
    base = 1790000000 + k * 100000
    for i in range(archives):
        module = 1 + (i + k) % 8
        name = "core_0x%x%02x_%s_log.%d.tar.gz" % (
            module, 1 + i % 3, PROCESSES[(i * 7 + k * 3) % len(PROCESSES)],
            1000 + k * 7 + i * 13)
        path = os.path.join(cores, name)
        with open(path, "wb"):
            pass
        os.utime(path, (base + i * 37, base + i * 37))
    # The switch's own row comes from its local status file, the other
    # switches' from the fabric status file.
    lines = []
    for j in range(1, fabric_rows):
        failed = k % 4 == 0 and j == 1
        lines.append("20:00:00:0d:ec:%02x:%02x:%02x 10.23.%d.%d %s %s 0 %s\n" % (
            k, 1 + j // 256, j % 256, k, 1 + j % 250,
            2 if failed else 0, "0x801E001C" if failed else 0,
            '"startup-config write failed on bootflash: no space left"'
            if failed else "-"))
    fabric_txt = os.path.join(folder, "fabric.txt")
    with open(fabric_txt, "w") as f:
        f.writelines(lines)
    local, peer = SUPERVISORS[k % len(SUPERVISORS)]
    conf = os.path.join(folder, "switch.conf")
    with open(conf, "w") as f:
        f.write("directory 6 cores\n"
                "directory 8 /mnt/startup-cfg\n"
                "directory-flags 0 1 0\n"
                "%s\n%s\n"
                "switchover-status 0\n"
                "entity-map 22 16\n"
                "vdc-id %d\n" % (local, peer, k))
    with open("/tmp/cfg_status.log_%d" % k, "w") as f:
        f.write("success: running-config copied to startup-config on switch %d\n" % k)
    return conf, fabric_txt, pss


class Switch:
    """Switch k: its namespaces, its files and its lab (snmpd and the
    subagent on 10.23.0.K, port 161)."""

    def __init__(self, build, source, k, archives, fabric_rows):
        self.k = k
        self.instance = address(k)
        folder = os.path.join(ROOT, "switch-%d" % k)
        conf, fabric_txt, pss = write_switch(folder, k, archives, fabric_rows)
        self.holder = L.Daemon("namespaces", [
            "unshare", "--net", "--mount", "--propagation", "private", "--",
            "bash", "-c", 'set -e; mount --bind "$1" /mnt/pss; '
            'ip link set lo up; touch "$2"; exec sleep infinity', "-",
            pss, os.path.join(folder, "ready")], None,
            os.path.join(folder, "namespaces.log"))
        self.lab = None
        try:
            self._join(build, source, folder, conf, fabric_txt)
        except BaseException:
            self.close()
            raise

    def _join(self, build, source, folder, conf, fabric_txt):
        ready = os.path.join(folder, "ready")
        for _ in range(200):
            if os.path.exists(ready) or not self.holder.running():
                break
            time.sleep(0.02)
        if not os.path.exists(ready):
            raise RuntimeError("switch %d's namespaces: %s" % (
                self.k, self.holder.log()))
        pid = str(self.holder.proc.pid)
        self.prefix = ["nsenter", "-t", pid, "--net", "--mount",
                       "--wd=" + os.getcwd(), "--"]
        veth = "fl%d" % self.k
        run("ip", "link", "add", veth, "type", "veth", "peer", "name",
            "eth0", "netns", pid)
        run("ip", "link", "set", veth, "master", BRIDGE, "up")
        run(*self.prefix, "ip", "addr", "add", self.instance + "/24", "dev",
            "eth0")
        run(*self.prefix, "ip", "link", "set", "eth0", "up")
        run(*self.prefix, os.path.join(build, "run-target"),
            os.path.join(build, "tools/write-fabric-status/write-fabric-status"),
            fabric_txt, "/mnt/pss/fabric_copy_r_s_status")
        self.lab = L.Lab(build, source, switch_conf=conf,
                         address=self.instance, managers=PREFIX + "0/24",
                         prefix=self.prefix)
        self.lab.local_wwn = local_wwn(self.k)

    def close(self):
        """Stops the subagent, snmpd and the namespaces' holder: their exit
        statuses."""
        statuses = self.lab.close() if self.lab else []
        return statuses + [self.holder.stop()]


class Fleet:
    """switches switches (switch k with archives + k - 1 archives and
    fabric_rows(k) fabric rows, or fabric_rows; each subagent with
    agent_options), and the exporter and Prometheus scraping them every
    interval seconds (the exporter alone without prometheus; edit_snmp_yml
    as Scraper takes it)."""

    def __init__(self, build, source, exporter, prometheus, switches=20,
                 archives=1000, fabric_rows=8, interval=5, progress=None,
                 agent_options=(), agent_wait=10.0, edit_snmp_yml=None):
        self.switches = []
        self.scraper = None
        say = progress or (lambda what: None)
        try:
            os.makedirs(ROOT)
            run("ip", "link", "add", BRIDGE, "type", "bridge")
            run("ip", "addr", "add", MANAGER + "/24", "dev", BRIDGE)
            run("ip", "link", "set", BRIDGE, "up")
            say("laying out %d switches on bridge %s (%s0/24)" % (
                switches, BRIDGE, PREFIX))
            for k in range(1, switches + 1):
                rows = fabric_rows(k) if callable(fabric_rows) else fabric_rows
                self.switches.append(Switch(build, source, k,
                                            archives + k - 1, rows))
            say("starting snmpd and swmgmt-agentx in each switch's namespaces")
            for s in self.switches:
                s.lab.start_snmpd()
            for s in self.switches:
                s.lab.start_agent(agent_options, wait=agent_wait)
            say("starting prometheus-snmp-exporter" + (
                " and prometheus (every %d s)" % interval if prometheus else ""))
            self.scraper = P.Scraper(ROOT, exporter, prometheus,
                                     [s.instance for s in self.switches],
                                     self.switches[0].lab.env,
                                     interval=interval, timeout=interval - 1,
                                     fabric="fleet", edit_snmp_yml=edit_snmp_yml)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        """Stops Prometheus and the exporter, then every switch:
        [(name, exit status)]."""
        statuses = self.scraper.stop() if self.scraper else []
        self.scraper = None
        for s in self.switches:
            statuses += [("switch", st) for st in s.close()[:-1]]
        self.switches = []
        return statuses

    def unclean(self, statuses):
        """The statuses of stop() that are not a clean exit (a subagent
        stopped before is None)."""
        return [(n, s) for n, s in statuses
                if s not in ((P.Scraper.CLEAN_EXIT[n],)
                             if n in P.Scraper.CLEAN_EXIT else (0, None))]


# ---- scripts/fleet-demo.sh ---------------------------------------------------

TABLE = (
    # column, query, what of each result
    ("archives", 'count by (instance) (coreTaken{job="swmgmt"})',
     lambda m, v: "%d" % v),
    ("newest crash", 'topk by (instance) (1, coreTaken{job="swmgmt"})',
     lambda m, v: "%s %s (pid %s)" % (
         time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(v)),
         m["coreProcessText"], m["corePidIndex"])),
    ("failed copies", 'fabricFailedSwitches{job="swmgmt"}',
     lambda m, v: "%d" % v),
    ("redundancy", 'supRedundancyMode{job="swmgmt"} == 1',
     lambda m, v: "mode " + m["supRedundancyMode"]),
    ("peer", 'supPeerState{job="swmgmt"} == 1',
     lambda m, v: m["supPeerState"]),
)


def fleet_table(scraper):
    """The fleet's table from Prometheus: one row per switch, in address
    order."""
    cells = {}
    for column, expr, show in TABLE:
        for m, v in scraper.query(expr):
            cells[(m["instance"], column)] = show(m, v)
    instances = sorted({i for i, _ in cells},
                       key=lambda i: tuple(int(p) for p in i.split(".")))
    head = ["switch"] + [c for c, _, _ in TABLE]
    rows = [[i] + [cells.get((i, c), "-") for c in head[1:]]
            for i in instances]
    widths = [max(len(r[n]) for r in [head] + rows) for n in range(len(head))]
    return "\n".join("  ".join(cell.ljust(w) for cell, w in zip(r, widths))
                     .rstrip() for r in [head] + rows)


def demo(build, source, exporter, prometheus, switches=20):
    """Starts the fleet, prints its table once every switch has been
    scraped, stops everything.  Each step is announced on standard error."""
    def step(what):
        print("fleet-demo: " + what, file=sys.stderr, flush=True)

    fleet = Fleet(build, source, exporter, prometheus, switches=switches,
                  progress=step)
    try:
        step("waiting for the first scrape of every switch")
        fleet.scraper.wait_for(
            lambda: len(fleet.scraper.answering()) == switches,
            "series of every switch", 60)
        step("the fleet as Prometheus sees it (http://127.0.0.1:%d/api/v1)"
             % fleet.scraper.port)
        print(fleet_table(fleet.scraper))
    finally:
        step("stopping prometheus, the exporter, and each switch's "
             "swmgmt-agentx and snmpd")
        bad = fleet.unclean(fleet.stop())
    print("stopped: %s" % ("every daemon cleanly" if not bad else
                           "not cleanly: %r" % bad), file=sys.stderr)
    return 0 if not bad else 1


if __name__ == "__main__":
    import argparse
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["demo"])
    for name in ("--build", "--source", "--exporter", "--prometheus"):
        p.add_argument(name, required=True)
    a = p.parse_args()
    sys.exit(demo(a.build, a.source, a.exporter, a.prometheus))
