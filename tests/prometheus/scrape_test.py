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

import calendar
import json
import os
import shutil
import socket
import sys
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "snmp"))
import snmp_lab as L  # noqa: E402

BUILD = SOURCE = EXPORTER = PROMETHEUS = None
CONTRIB = "contrib/prometheus"
SWITCHES = 4
# How long the series may take to reach Prometheus (scraped every second).
SETTLE = 30.0


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def replaced_once(text, old, new):
    assert text.count(old) == 1, (old, text)
    return text.replace(old, new)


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


def wwn_series(wwn):
    """A WWN as swmgmt writes it (20:00:...) as the exporter shows it."""
    return "0x" + wwn.replace(":", "").upper()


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
        cls.dir = cls.labs[0].dir
        # The shipped snmp.yml with the labs' community.
        snmp_yml = os.path.join(cls.dir, "snmp.yml")
        with open(os.path.join(CONTRIB, "snmp.yml")) as f:
            text = replaced_once(f.read(), "community: public",
                                 "community: " + L.COMMUNITY)
        with open(snmp_yml, "w") as f:
            f.write(text)
        exporter_port = free_tcp_port()
        cls.daemons.append(L.Daemon("prometheus-snmp-exporter", [
            EXPORTER, "--config.file=" + snmp_yml,
            "--web.listen-address=127.0.0.1:%d" % exporter_port],
            cls.labs[0].env, os.path.join(cls.dir, "exporter.log")))
        # The shipped prometheus.yml and rules.yml, scraping every second
        # through this exporter; the switches in a file of switches/.
        prom_dir = os.path.join(cls.dir, "prometheus")
        os.makedirs(os.path.join(prom_dir, "switches"))
        with open(os.path.join(CONTRIB, "prometheus.yml")) as f:
            text = f.read()
        text = replaced_once(text, "scrape_interval: 30s", "scrape_interval: 1s")
        text = replaced_once(text, "evaluation_interval: 30s",
                             "evaluation_interval: 1s")
        text = replaced_once(text, "scrape_timeout: 20s", "scrape_timeout: 1s")
        text = replaced_once(text, "replacement: 127.0.0.1:9116",
                             "replacement: 127.0.0.1:%d" % exporter_port)
        with open(os.path.join(prom_dir, "prometheus.yml"), "w") as f:
            f.write(text)
        shutil.copyfile(os.path.join(CONTRIB, "rules.yml"),
                        os.path.join(prom_dir, "rules.yml"))
        cls.instances = ["127.0.0.1:%d" % lab.port for lab in cls.labs]
        with open(os.path.join(prom_dir, "switches", "fleet.json"), "w") as f:
            json.dump([{"targets": cls.instances,
                        "labels": {"fabric": "lab"}}], f)
        cls.prom_port = free_tcp_port()
        cls.daemons.append(L.Daemon("prometheus", [
            PROMETHEUS, "--config.file=" + os.path.join(prom_dir, "prometheus.yml"),
            "--storage.tsdb.path=" + os.path.join(prom_dir, "data"),
            "--web.listen-address=127.0.0.1:%d" % cls.prom_port],
            cls.labs[0].env, os.path.join(cls.dir, "prometheus.log")))
        cls.wait_for(lambda: len(cls.query(
            'coreStatus{job="swmgmt",coreStatus="ok"} == 1')) == SWITCHES,
            "every switch's series")

    @classmethod
    def stop_all(cls):
        statuses = [(d.name, d.stop()) for d in reversed(cls.daemons)]
        for lab in cls.labs:
            statuses += [("lab", s) for s in lab.close()]
        cls.daemons = []
        return statuses

    @classmethod
    def tearDownClass(cls):
        statuses = cls.stop_all()
        # The subagent stopped by a test is None here; the exporter ends on
        # SIGTERM (it has no handler for it), Prometheus exits 0.
        ok = {"prometheus-snmp-exporter": (-15,), "lab": (0, None)}
        bad = [(n, s) for n, s in statuses if s not in ok.get(n, (0,))]
        if bad:
            raise AssertionError("daemons did not stop cleanly: %r" % bad)

    @classmethod
    def api(cls, path, **params):
        url = "http://127.0.0.1:%d/api/v1/%s?%s" % (
            cls.prom_port, path, urllib.parse.urlencode(params))
        with urllib.request.urlopen(url, timeout=5) as r:
            doc = json.load(r)
        assert doc["status"] == "success", doc
        return doc["data"]

    @classmethod
    def query(cls, expr):
        """[(labels, value)] of an instant query."""
        return [(r["metric"], float(r["value"][1]))
                for r in cls.api("query", query=expr)["result"]]

    @classmethod
    def wait_for(cls, ready, what, limit=SETTLE):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for d in cls.daemons:
                if not d.running():
                    raise AssertionError("%s exited: %s" % (d.name, d.log()))
            try:
                if ready():
                    return
            except OSError:
                pass  # Prometheus not listening yet
            time.sleep(0.2)
        raise AssertionError("no %s within %ss" % (what, limit))

    def series(self, instance, name):
        return self.query('%s{job="swmgmt",instance="%s"}' % (name, instance))

    # The tests run in the order of their names: the later ones change the
    # switches.

    def test_1_every_switch_equals_its_own_answers(self):
        local_wwns = set()
        for lab, instance in zip(self.labs, self.instances):
            with self.subTest(instance=instance):
                self.assertEqual(self.query('up{instance="%s"}' % instance),
                                 [({"__name__": "up", "instance": instance,
                                    "job": "swmgmt", "fabric": "lab"}, 1.0)])
                # Archives: one per row of swmgmt cores, keyed by process
                # name (readable) and pid.
                cores = L.rows_of(lab.swmgmt("cores"))
                want = {(r["process"], str(r["pid"])): r for r in cores}
                for name, field in (("coreTaken", "taken"), ("corePid", "pid"),
                                    ("coreModule", "module"),
                                    ("coreInstance", "instance")):
                    got = {(m["coreProcessText"], m["corePidIndex"]): v
                           for m, v in self.series(instance, name)}
                    expected = {
                        k: (calendar.timegm(time.strptime(r["taken"], "%Y-%m-%dT%H:%M:%SZ"))
                            if field == "taken" else r[field])
                        for k, r in want.items()}
                    self.assertEqual(got, expected, name)
                paths = {m["corePath"] for m, _ in self.series(instance, "corePath")}
                self.assertEqual(paths, {r["path"] for r in cores})
                # The fabric: every row's WWN whole, in the index and the
                # column, and its codes.
                fabric = L.rows_of(lab.swmgmt("fabric-status", "--local-wwn",
                                              lab.local_wwn))
                rows = {}
                for m, v in self.series(instance, "fabricWwn"):
                    self.assertEqual(m["fabricWwn"], m["fabricWwnIndex"])
                    rows[(m["fabricWwnIndex"], m["fabricWwnTwin"])] = m
                self.assertEqual(sorted(k[0] for k in rows),
                                 sorted(wwn_series(r["wwn"]) for r in fabric))
                for name, value_of in (
                        ("fabricReasonCode", lambda r: r["reason_code"]),
                        ("fabricResultCode", lambda r: r["syserr"]["number"]),
                        ("fabricLocal", lambda r: 1 if r["local"] else 2),
                        ("fabricValid", lambda r: 1 if r["valid"] else 2)):
                    got = sorted((m["fabricWwnIndex"], v)
                                 for m, v in self.series(instance, name))
                    expected = sorted((wwn_series(r["wwn"]), value_of(r))
                                      for r in fabric)
                    self.assertEqual(got, expected, name)
                local = [m["fabricWwnIndex"] for m, v in
                         self.series(instance, "fabricLocal") if v == 1]
                self.assertEqual(local, [wwn_series(lab.local_wwn)])
                local_wwns.update(local)
                # The supervisor: the current value of each state set, by
                # the MIB's name where swmgmt names the state too.
                sup = lab.swmgmt("supervisor")
                for name, field in (("supState", "state"),
                                    ("supRedundancyMode", "redundancy_mode"),
                                    ("supPeerState", "peer_state")):
                    current = [m[name] for m, v in self.series(instance, name)
                               if v == 1]
                    shown = sup.get(field + "_name") or str(sup[field])
                    self.assertEqual(current, [shown], name)
                states = {m["coreStatus"]: v for m, v in
                          self.series(instance, "coreStatus")}
                self.assertEqual(states["ok"], 1)
                self.assertEqual(sum(states.values()), 1)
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
                          "the recorded archives per process", limit=10)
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
                for a in self.api("alerts")["alerts"]
                if a["labels"]["alertname"] == "SwitchFabricCopyFailed")
        self.wait_for(lambda: len(copy_alerts()) == SWITCHES,
                      "SwitchFabricCopyFailed on every switch")
        self.assertEqual(copy_alerts(), sorted(
            (i, wwn_series(failed[0]["wwn"])) for i in self.instances))

    def test_2_an_archive_on_one_switch_and_its_alert(self):
        lab, instance = self.labs[1], self.instances[1]
        cores = os.path.dirname(lab.switch_conf) + "/cores"
        new = os.path.join(cores, "core_0x102_zone_log.7777.tar.gz")
        # Written under another name and renamed into place: complete.
        shutil.copyfile(os.path.join(cores, sorted(os.listdir(cores))[0]),
                        new + ".part")
        os.rename(new + ".part", new)
        taken = 'coreTaken{job="swmgmt",corePidIndex="7777"}'
        self.wait_for(lambda: self.query(taken), "the new archive's series")
        got = self.query(taken)
        self.assertEqual([(m["instance"], m["coreProcessText"]) for m, _ in got],
                         [(instance, "zone")])
        self.assertEqual(got[0][1], int(os.stat(new).st_mtime))

        def alerts():
            return [a for a in self.api("alerts")["alerts"]
                    if a["labels"]["alertname"] == "SwitchCoreArchiveCreated"
                    and a["state"] == "firing"]
        self.wait_for(alerts, "SwitchCoreArchiveCreated firing")
        self.assertEqual([a["labels"]["instance"] for a in alerts()], [instance])

    def test_3_a_switch_whose_subagent_stopped(self):
        lab, instance = self.labs[2], self.instances[2]
        self.assertEqual(lab.stop("agent"), 0)

        def not_answering():
            return [a for a in self.api("alerts")["alerts"]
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
