"""Twenty simulated switches, each in network and mount namespaces of its
own on one bridge (tests/prometheus/fleet.py), scraped every 10 s by one
Debian SNMP exporter and one Debian Prometheus with contrib/prometheus's
files, all inside scripts/netns.sh.  Through Prometheus's HTTP API: every
switch's series equal its own swmgmt --json answers, twenty switch
identities and every fabric WWN its own; a switch whose subagent stops is
told by its series and by SwitchNotAnswering, the others unaffected; an
archive dropped on switch 7 appears by the second scrape of switch 7 after
it and fires SwitchCoreArchiveCreated; every switch scraped at each
interval (how long a scrape takes is bench/fleet_bench.sh's to measure).

Without namespaces (no root, no user namespaces) the test is skipped (exit
status 77) unless --require-all ON, where it fails."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import fleet as F  # noqa: E402
import prometheus_lab as P  # noqa: E402
from prometheus_lab import L  # noqa: E402

BUILD = SOURCE = EXPORTER = PROMETHEUS = None
SWITCHES = 20
ARCHIVES = 1000  # switch k has ARCHIVES + k - 1
# Seconds between scrapes and between rule evaluations.  A scrape may take
# the interval less a second (the scrape time-out): a switch at 1,000
# archives takes about 0.5 s (0.6 s at most pinned to two cores, 1.2 s for
# the first one), so that the time-out leaves more than ten times the quiet
# machine's time.
INTERVAL = 10
# The bound of a wait for what takes up to two intervals (a scrape, then
# the evaluation that sees it) on a quiet machine: ten times that.
SETTLE = 10 * 2 * INTERVAL
STOPPED, DROPPED = 12, 7  # the switch whose subagent stops, and switch 7
SKIPPED = 77


class FleetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fleet = F.Fleet(BUILD, SOURCE, EXPORTER, PROMETHEUS,
                            switches=SWITCHES, archives=ARCHIVES,
                            interval=INTERVAL)
        cls.prom = cls.fleet.scraper
        cls.switches = cls.fleet.switches
        try:
            cls.prom.wait_for(
                lambda: len(cls.prom.answering()) == SWITCHES,
                "every switch's series", SETTLE)
        except BaseException:
            cls.fleet.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        bad = cls.fleet.unclean(cls.fleet.stop())
        if bad:
            raise AssertionError("daemons did not stop cleanly: %r" % bad)

    def switch(self, k):
        return self.switches[k - 1]

    # The tests run in the order of their names: the later ones change the
    # switches.

    def test_1_every_switch_equals_its_own_answers(self):
        local_wwns, fabric_wwns = set(), []
        for s in self.switches:
            with self.subTest(instance=s.instance):
                local, rows = P.check_switch(self, self.prom, s.lab,
                                             s.instance, fabric="fleet")
                local_wwns.add(local)
                fabric_wwns += rows
        self.assertEqual(len(local_wwns), SWITCHES)
        # Every fabric row of the fleet its own WWN.
        self.assertEqual(len(set(fabric_wwns)), len(fabric_wwns))
        self.assertEqual(len(fabric_wwns), SWITCHES * 8)
        # Twenty instances, each with its own count of archives.
        counts = {m["instance"]: v for m, v in self.prom.query(
            'count by (instance) (coreTaken{job="swmgmt"})')}
        self.assertEqual(counts, {s.instance: ARCHIVES + s.k - 1
                                  for s in self.switches})

    def test_2_a_switch_whose_subagent_stopped(self):
        s = self.switch(STOPPED)
        type(self).stopped_at = time.monotonic()
        self.assertEqual(s.lab.stop("agent"), 0)
        pending = 'ALERTS{alertname="SwitchNotAnswering"}'
        # At the first evaluation that sees the first scrape without it
        # (pending for a minute from then).
        self.prom.wait_for(lambda: self.prom.query(pending),
                           "SwitchNotAnswering", SETTLE)
        self.assertEqual([(m["instance"], m["alertstate"]) for m, _ in
                          self.prom.query(pending)],
                         [(s.instance, "pending")])
        # Its snmpd still answers (up stays 1) without any of the MIB; the
        # others keep their series.
        ups = {m["instance"]: v for m, v in self.prom.query('up{job="swmgmt"}')}
        self.assertEqual(ups, {t.instance: 1 for t in self.switches})
        self.assertEqual(self.prom.series(s.instance, "coreStatus"), [])
        self.assertEqual(self.prom.series(s.instance, "coreTaken"), [])
        self.assertEqual(self.prom.answering(),
                         {t.instance for t in self.switches} - {s.instance})
        counts = {m["instance"]: v for m, v in self.prom.query(
            'count by (instance) (coreTaken{job="swmgmt"})')}
        self.assertEqual(counts, {t.instance: ARCHIVES + t.k - 1
                                  for t in self.switches if t is not s})

    def test_3_an_archive_on_switch_7_and_its_alert(self):
        s = self.switch(DROPPED)
        cores = os.path.join(os.path.dirname(s.lab.switch_conf), "cores")
        new = os.path.join(cores, "core_0x301_zone_log.77777.tar.gz")
        # Written under a name no listing takes (NAME.part would be an
        # archive of pid 77777 itself) and renamed into place: complete.
        staged = os.path.join(cores, ".placing")
        with open(staged, "wb"):
            pass
        dropped = time.time()  # Prometheus's samples carry the same clock
        os.rename(staged, new)
        taken = 'coreTaken{job="swmgmt",corePidIndex="77777"}'
        self.prom.wait_for(lambda: self.prom.query(taken),
                           "the new archive's series", SETTLE)
        got = self.prom.query(taken)
        self.assertEqual([(m["instance"], m["coreProcessText"], v)
                          for m, v in got],
                         [(s.instance, "zone", int(os.stat(new).st_mtime))])
        # Counted in scrapes, whatever they took: at most one scrape of
        # switch 7 that started after the drop went without it.
        first = min(t for m, values in self.prom.range(taken, dropped - 1)
                    for t, _ in values)
        scrapes = [t for m, values in self.prom.range(
            'up{instance="%s"}' % s.instance, dropped - 1) for t, _ in values]
        self.assertLessEqual(
            len([t for t in scrapes if dropped < t < first]), 1,
            (dropped, first, scrapes))
        # Firing at the first evaluation that sees the counter's step.
        self.prom.wait_for(
            lambda: self.prom.alerts("SwitchCoreArchiveCreated", "firing"),
            "SwitchCoreArchiveCreated firing", SETTLE)
        self.assertEqual([a["labels"]["instance"] for a in self.prom.alerts(
            "SwitchCoreArchiveCreated")], [s.instance])

    def test_4_the_stopped_switch_alert_fires(self):
        # SwitchNotAnswering holds for a minute before it fires (at an
        # evaluation after the minute, once it has been pending).
        left = self.stopped_at + 60 + SETTLE - time.monotonic()
        self.prom.wait_for(
            lambda: self.prom.alerts("SwitchNotAnswering", "firing"),
            "SwitchNotAnswering firing", max(left, 1))
        self.assertEqual([(a["labels"]["instance"], a["state"]) for a in
                          self.prom.alerts("SwitchNotAnswering")],
                         [(self.switch(STOPPED).instance, "firing")])

    def test_5_every_switch_scraped_throughout(self):
        # Every switch scraped at each interval over the whole run (at 1,000
        # archives or more, but for the stopped subagent's last ones), each
        # walk timed by the exporter.  How long the scrapes take is the
        # benchmark's to say (bench/fleet_bench.sh): a timed bound here would
        # fail on a loaded machine, not on a fault.
        durations = {m["instance"]: v for m, v in self.prom.query(
            'max_over_time(snmp_scrape_duration_seconds{job="swmgmt"}[10m])')}
        scrapes = {m["instance"]: v for m, v in self.prom.query(
            'count_over_time(snmp_scrape_duration_seconds{job="swmgmt"}[10m])')}
        self.assertEqual(set(durations), {s.instance for s in self.switches})
        # Scraped every interval for more than a minute by now.
        self.assertTrue(all(n >= 60 / INTERVAL for n in scrapes.values()),
                        scrapes)
        self.assertTrue(all(d > 0 for d in durations.values()), durations)
        print("\nthe slowest of %d scrapes: %.3f s" % (
            sum(scrapes.values()), max(durations.values())), file=sys.stderr)

def main():
    global BUILD, SOURCE, EXPORTER, PROMETHEUS
    BUILD, args, rest = L.test_arguments("--exporter", "--prometheus",
                                         "--require-all")
    SOURCE = "."
    EXPORTER, PROMETHEUS = args.exporter, args.prometheus
    if os.environ.get("SYSMGRCMI_IN_NETNS") != "1":
        # Into a fresh network namespace and the sandbox, when they can be
        # had here.
        netns = os.path.join(os.path.dirname(__file__), "..", "..",
                             "scripts", "netns.sh")
        if subprocess.run(["bash", netns, "true"],
                          capture_output=True).returncode == 0:
            os.execvp("bash", ["bash", netns, sys.executable] + sys.argv)
        why = "no private network namespace (needs root or user namespaces)"
    else:
        why = F.namespaces_usable()
    if why is not None:
        require_all = args.require_all.upper() in ("ON", "1", "TRUE", "YES")
        print("fleet test: %s%s" % (why, "" if require_all else "; skipped"),
              file=sys.stderr)
        sys.exit(1 if require_all else SKIPPED)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
