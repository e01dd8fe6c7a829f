"""Several switches scraped by Debian's Prometheus through Debian's SNMP
exporter with contrib/prometheus's files (snmp.yml, prometheus.yml,
rules.yml): each switch a lab of its own (a private snmpd and the subagent
on loopback, its own switch description, core directory, local status file,
supervisor and local WWN), all in the test's folder inside scripts/netns.sh,
every daemon stopped at the end.  Every switch's series, read back through
Prometheus's HTTP API, equal its own swmgmt --json answers; an archive
dropped on one switch appears on that switch alone and fires
SwitchCoreArchiveCreated; a switch whose subagent stops is told by
SwitchNotAnswering while the others keep their series."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import prometheus_lab as P  # noqa: E402
from prometheus_lab import L, replaced_once  # noqa: E402

BUILD = SOURCE = EXPORTER = PROMETHEUS = None
SWITCHES = 4
# How long the series may take to reach Prometheus (scraped every second,
# each scrape under 0.05 s even under the sanitizers on two cores): the
# first ones, as Prometheus starts, within 6 s on two cores; ten times that.
SETTLE = 60.0


def make_switch(k):
    """/tmp/switch-K: the sample switch (staged in /tmp/switch) with its
    own VDC (so its own local status file), supervisor and archives: the
    first k - 1 of the sample's archives gone, one of its own added."""
    root = "/tmp/switch-%d" % k
    shutil.copytree("/tmp/switch", root)  # archives keep their times
    with open(os.path.join(root, "switch.conf")) as f:
        conf = f.read()
    conf = replaced_once(conf, "vdc-id 1", "vdc-id %d" % k)
    supervisors = {
        2: ("local-supervisor 0 1 1 0 5 0x2", "peer-supervisor  0 1 1 0 0 0x1"),
        4: ("local-supervisor 0 2 3 0 6 0x2", "peer-supervisor  0 2 3 0 5 0x1"),
    }
    if k in supervisors:
        local, peer = supervisors[k]
        conf = replaced_once(conf, "local-supervisor 0 2 3 0 5 0x2", local)
        conf = replaced_once(conf, "peer-supervisor  0 2 3 0 6 0x1", peer)
    with open(os.path.join(root, "switch.conf"), "w") as f:
        f.write(conf)
    cores = os.path.join(root, "cores")
    for name in sorted(os.listdir(cores))[:k - 1]:
        os.remove(os.path.join(cores, name))
    own = os.path.join(cores, "core_0x202_fspf_log.%d.tar.gz" % (6000 + k))
    shutil.copyfile(os.path.join(cores, sorted(os.listdir(cores))[0]), own)
    os.utime(own, (1790000000 + k * 1000, 1790000000 + k * 1000))
    with open("/tmp/cfg_status.log_%d" % k, "w") as f:
        f.write("success: copied on switch %d\n" % k)
    return os.path.join(root, "switch.conf")


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        L.stage_sample_switch(BUILD, SOURCE)
        cls.labs = []
        cls.daemons = []
        try:
            cls.start()
        except BaseException:
            cls.stop_all()
            raise

    @classmethod
    def start(cls):
        for k in range(1, SWITCHES + 1):
            lab = L.Lab(BUILD, SOURCE, switch_conf=make_switch(k))
            lab.local_wwn = "20:00:00:0d:ec:a0:00:%02x" % (0x30 + k)
            cls.labs.append(lab)
            lab.start_snmpd()
            lab.start_agent()
        cls.instances = ["127.0.0.1:%d" % lab.port for lab in cls.labs]
        cls.prom = P.Scraper(cls.labs[0].dir, EXPORTER, PROMETHEUS,
                             cls.instances, cls.labs[0].env)
        cls.prom.wait_for(lambda: len(cls.prom.answering()) == SWITCHES,
                          "every switch's series", SETTLE)

    @classmethod
    def stop_all(cls):
        statuses = cls.prom.stop() if hasattr(cls, "prom") else []
        for lab in cls.labs:
            statuses += [("lab", s) for s in lab.close()]
        return statuses

    @classmethod
    def tearDownClass(cls):
        statuses = cls.stop_all()
        # The subagent stopped by a test is None here.
        ok = {n: (s,) for n, s in P.Scraper.CLEAN_EXIT.items()}
        ok["lab"] = (0, None)
        bad = [(n, s) for n, s in statuses if s not in ok[n]]
        if bad:
            raise AssertionError("daemons did not stop cleanly: %r" % bad)

    def query(self, expr):
        return self.prom.query(expr)

    def series(self, instance, name):
        return self.prom.series(instance, name)

    def wait_for(self, ready, what, limit=SETTLE):
        self.prom.wait_for(ready, what, limit)

    # The tests run in the order of their names: the later ones change the
    # switches.

    def test_1_every_switch_equals_its_own_answers(self):
        local_wwns = set()
        for lab, instance in zip(self.labs, self.instances):
            with self.subTest(instance=instance):
                local_wwns.add(P.check_switch(self, self.prom, lab,
                                              instance)[0])
        # Each switch its own identity; the switches differ.
        self.assertEqual(len(local_wwns), SWITCHES)
        counts = {len(self.series(i, "coreTaken")) for i in self.instances}
        self.assertEqual(len(counts), SWITCHES)

    def test_1_the_fabric_wide_view(self):
        # Archives per process over every switch, as their swmgmt counts.
        want = {}
        for lab in self.labs:
            for r in L.rows_of(lab.swmgmt("cores")):
                want[r["process"]] = want.get(r["process"], 0) + 1

        def recorded():
            return {m["coreProcessText"]: v for m, v in self.query(
                "fabric:swmgmt_core_archives:count_by_process")}
        # Once the rule has been evaluated over every switch's scrape.
        try:
            self.wait_for(lambda: recorded() == want,
                          "the recorded archives per process")
        except AssertionError:
            self.assertEqual(recorded(), want)
        # The fabric status file the switches share: one failed switch,
        # counted once, and each switch's alert naming it whole.
        failed = [r for r in L.rows_of(self.labs[0].swmgmt(
            "fabric-status", "--local-wwn", self.labs[0].local_wwn))
            if r["valid"] and not r["local"] and
            (r["reason_code"] or r["syserr"]["number"])]
        self.assertEqual(len(failed), 1)
        self.assertEqual(self.query("fabric:swmgmt_failed_copies:count"),
                         [({"__name__": "fabric:swmgmt_failed_copies:count",
                            "fabric": "lab"}, 1.0)])

        def copy_alerts():
            return sorted(
                (a["labels"]["instance"], a["labels"]["fabricFirstFailedWwn"])
                for a in self.prom.api("alerts")["alerts"]
                if a["labels"]["alertname"] == "SwitchFabricCopyFailed")
        self.wait_for(lambda: len(copy_alerts()) == SWITCHES,
                      "SwitchFabricCopyFailed on every switch")
        self.assertEqual(copy_alerts(), sorted(
            (i, P.wwn_series(failed[0]["wwn"])) for i in self.instances))

    def test_2_an_archive_on_one_switch_and_its_alert(self):
        lab, instance = self.labs[1], self.instances[1]
        cores = os.path.dirname(lab.switch_conf) + "/cores"
        new = os.path.join(cores, "core_0x102_zone_log.7777.tar.gz")
        # Written under a name no listing takes (NAME.part would be an
        # archive of pid 7777 itself) and renamed into place: complete.
        staged = os.path.join(cores, ".placing")
        shutil.copyfile(os.path.join(cores, sorted(os.listdir(cores))[0]),
                        staged)
        os.rename(staged, new)
        taken = 'coreTaken{job="swmgmt",corePidIndex="7777"}'
        self.wait_for(lambda: self.query(taken), "the new archive's series")
        got = self.query(taken)
        self.assertEqual([(m["instance"], m["coreProcessText"]) for m, _ in got],
                         [(instance, "zone")])
        self.assertEqual(got[0][1], int(os.stat(new).st_mtime))

        def alerts():
            return [a for a in self.prom.api("alerts")["alerts"]
                    if a["labels"]["alertname"] == "SwitchCoreArchiveCreated"
                    and a["state"] == "firing"]
        self.wait_for(alerts, "SwitchCoreArchiveCreated firing")
        self.assertEqual([a["labels"]["instance"] for a in alerts()], [instance])

    def test_3_a_switch_whose_subagent_stopped(self):
        lab, instance = self.labs[2], self.instances[2]
        self.assertEqual(lab.stop("agent"), 0)

        def not_answering():
            return [a for a in self.prom.api("alerts")["alerts"]
                    if a["labels"]["alertname"] == "SwitchNotAnswering"]
        self.wait_for(not_answering, "SwitchNotAnswering")
        self.assertEqual([a["labels"]["instance"] for a in not_answering()],
                         [instance])
        # Its snmpd still answers (up stays 1) but has none of the MIB; the
        # other switches keep their series.
        self.assertEqual(self.query('up{instance="%s"}' % instance)[0][1], 1)
        self.assertEqual(self.series(instance, "coreStatus"), [])
        answering = {m["instance"] for m, _ in self.query(
            'coreStatus{job="swmgmt",coreStatus="ok"} == 1')}
        self.assertEqual(answering, set(self.instances) - {instance})


def main():
    global BUILD, SOURCE, EXPORTER, PROMETHEUS
    BUILD, args, rest = L.test_arguments("--exporter", "--prometheus")
    SOURCE = "."
    EXPORTER, PROMETHEUS = args.exporter, args.prometheus
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
