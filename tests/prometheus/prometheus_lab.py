"""Debian's SNMP exporter and Prometheus with contrib/prometheus's files
(snmp.yml, prometheus.yml, rules.yml) in a folder of the caller's, scraping
given switches, and the reading of their series back through Prometheus's
HTTP API.  Shared by the scrape and fleet tests, scripts/fleet-demo.sh and
the fleet benchmark; always inside scripts/netns.sh."""

import calendar
import json
import os
import shutil
import socket
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "agentx"))
import snmp_lab as L  # noqa: E402

CONTRIB = os.path.join(os.path.dirname(__file__), "..", "..", "contrib",
                       "prometheus")


def free_tcp_port(address="127.0.0.1"):
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def replaced_once(text, old, new):
    assert text.count(old) == 1, (old, text)
    return text.replace(old, new)


def wwn_series(wwn):
    """A WWN as swmgmt writes it (20:00:...) as the exporter shows it."""
    return "0x" + wwn.replace(":", "").upper()


def utc_seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


class Scraper:
    """The exporter and Prometheus in folder, scraping targets (address or
    address:port of each switch's snmpd, labelled fabric) every interval
    seconds, evaluating the rules as often, with timeout seconds a scrape.
    Without prometheus, the exporter alone; edit_snmp_yml, when given, makes
    the exporter's configuration of the shipped one's text."""

    def __init__(self, folder, exporter, prometheus, targets, env,
                 interval=1, timeout=1, fabric="lab", edit_snmp_yml=None):
        self.folder = folder
        self.targets = list(targets)
        self.daemons = []
        try:
            self._start(exporter, prometheus, env, interval, timeout, fabric,
                        edit_snmp_yml or (lambda text: text))
        except BaseException:
            self.stop()
            raise

    def _start(self, exporter, prometheus, env, interval, timeout, fabric,
               edit_snmp_yml):
        # The shipped snmp.yml with the labs' community.
        snmp_yml = os.path.join(self.folder, "snmp.yml")
        with open(os.path.join(CONTRIB, "snmp.yml")) as f:
            text = replaced_once(f.read(), "community: public",
                                 "community: " + L.COMMUNITY)
        with open(snmp_yml, "w") as f:
            f.write(edit_snmp_yml(text))
        self.exporter_port = free_tcp_port()
        self.daemons.append(L.Daemon("prometheus-snmp-exporter", [
            exporter, "--config.file=" + snmp_yml,
            "--web.listen-address=127.0.0.1:%d" % self.exporter_port],
            env, os.path.join(self.folder, "exporter.log")))
        if prometheus is None:
            return
        # The shipped prometheus.yml and rules.yml at this interval through
        # this exporter; the switches in a file of switches/.
        prom_dir = os.path.join(self.folder, "prometheus")
        os.makedirs(os.path.join(prom_dir, "switches"))
        with open(os.path.join(CONTRIB, "prometheus.yml")) as f:
            text = f.read()
        text = replaced_once(text, "scrape_interval: 30s",
                             "scrape_interval: %ds" % interval)
        text = replaced_once(text, "evaluation_interval: 30s",
                             "evaluation_interval: %ds" % interval)
        text = replaced_once(text, "scrape_timeout: 20s",
                             "scrape_timeout: %ds" % timeout)
        text = replaced_once(text, "replacement: 127.0.0.1:9116",
                             "replacement: 127.0.0.1:%d" % self.exporter_port)
        with open(os.path.join(prom_dir, "prometheus.yml"), "w") as f:
            f.write(text)
        shutil.copyfile(os.path.join(CONTRIB, "rules.yml"),
                        os.path.join(prom_dir, "rules.yml"))
        with open(os.path.join(prom_dir, "switches", "fleet.json"), "w") as f:
            json.dump([{"targets": self.targets,
                        "labels": {"fabric": fabric}}], f)
        self.port = free_tcp_port()
        self.daemons.append(L.Daemon("prometheus", [
            prometheus,
            "--config.file=" + os.path.join(prom_dir, "prometheus.yml"),
            "--storage.tsdb.path=" + os.path.join(prom_dir, "data"),
            "--web.listen-address=127.0.0.1:%d" % self.port],
            env, os.path.join(self.folder, "prometheus.log")))

    def stop(self):
        """Stops Prometheus, then the exporter: [(name, exit status)]."""
        statuses = [(d.name, d.stop()) for d in reversed(self.daemons)]
        self.daemons = []
        return statuses

    # The exporter ends on SIGTERM (it has no handler for it), Prometheus
    # exits 0.
    CLEAN_EXIT = {"prometheus-snmp-exporter": -15, "prometheus": 0}

    def api(self, path, **params):
        url = "http://127.0.0.1:%d/api/v1/%s?%s" % (
            self.port, path, urllib.parse.urlencode(params))
        with urllib.request.urlopen(url, timeout=5) as r:
            doc = json.load(r)
        assert doc["status"] == "success", doc
        return doc["data"]

    def exporter_scrape(self, target, module, limit=120):
        """One scrape of target by the exporter with module, as Prometheus
        asks for it: its snmp_scrape_duration_seconds and the lines of the
        series it answered (the exporter's own snmp_scrape_* left out)."""
        url = "http://127.0.0.1:%d/snmp?%s" % (
            self.exporter_port,
            urllib.parse.urlencode({"target": target, "module": module}))
        with urllib.request.urlopen(url, timeout=limit) as r:
            text = r.read().decode()
        duration, lines = None, []
        for line in text.splitlines():
            if line.startswith("snmp_scrape_duration_seconds"):
                duration = float(line.split()[-1])
            elif line and not line.startswith(("#", "snmp_scrape_")):
                lines.append(line)
        assert duration is not None, text[:2000]
        return duration, lines

    def query(self, expr):
        """[(labels, value)] of an instant query."""
        return [(r["metric"], float(r["value"][1]))
                for r in self.api("query", query=expr)["result"]]

    def range(self, expr, since):
        """[(labels, [(time, value)])]: every sample of expr's series taken
        since since (seconds since the epoch), with its scrape's time."""
        window = max(1, int(time.time() - since) + 1)
        return [(r["metric"], [(float(t), float(v)) for t, v in r["values"]])
                for r in self.api("query", query="%s[%ds]" % (expr, window))[
                    "result"] if r["values"]]

    def series(self, instance, name):
        return self.query('%s{job="swmgmt",instance="%s"}' % (name, instance))

    def alerts(self, name, state=None):
        """The active alerts of that name (in that state when given)."""
        return [a for a in self.api("alerts")["alerts"]
                if a["labels"]["alertname"] == name
                and (state is None or a["state"] == state)]

    def wait_for(self, ready, what, limit):
        """Polls ready() until it is true; fails when a daemon exits or
        after limit seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for d in self.daemons:
                if not d.running():
                    raise AssertionError("%s exited: %s" % (d.name, d.log()))
            try:
                if ready():
                    return
            except OSError:
                pass  # Prometheus not listening yet
            time.sleep(0.2)
        raise AssertionError("no %s within %ss" % (what, limit))

    def answering(self):
        """The instances whose coreStatus is ok."""
        return {m["instance"] for m, _ in self.query(
            'coreStatus{job="swmgmt",coreStatus="ok"} == 1')}


def check_switch(tc, scraper, lab, instance, fabric="lab"):
    """Every series of one switch against its own swmgmt --json answers
    (tc: the unittest case that asserts).  Returns the switch's local WWN
    and the WWNs of its fabric rows, as the exporter shows them."""
    tc.assertEqual(scraper.query('up{instance="%s"}' % instance),
                   [({"__name__": "up", "instance": instance,
                      "job": "swmgmt", "fabric": fabric}, 1.0)])
    # Archives: one per row of swmgmt cores, keyed by process name
    # (readable) and pid.
    cores = L.rows_of(lab.swmgmt("cores"))
    want = {(r["process"], str(r["pid"])): r for r in cores}
    tc.assertEqual(len(want), len(cores), "a process and pid twice")
    for name, field in (("coreTaken", "taken"), ("corePid", "pid"),
                        ("coreModule", "module"),
                        ("coreInstance", "instance")):
        got = {(m["coreProcessText"], m["corePidIndex"]): v
               for m, v in scraper.series(instance, name)}
        expected = {k: (utc_seconds(r["taken"]) if field == "taken"
                        else r[field]) for k, r in want.items()}
        tc.assertEqual(got, expected, name)
    paths = [m["corePath"] for m, _ in scraper.series(instance, "corePath")]
    tc.assertEqual(sorted(paths), sorted(r["path"] for r in cores))
    sizes = {(m["coreProcessText"], m["corePidIndex"]): v
             for m, v in scraper.series(instance, "coreArchiveSize")}
    tc.assertEqual(sizes, {k: (r["size"] + 1023) // 1024
                           for k, r in want.items()}, "coreArchiveSize")
    # The per-process summary: one series per process, named by its text.
    groups = L.rows_of(lab.swmgmt("cores", "--group"))
    for name, value_of in (("coreProcCount", lambda g: g["count"]),
                           ("coreProcLooping",
                            lambda g: 1 if g["looping"] else 2)):
        got = {(m["coreProcEntityIndex"], m["coreProcText"]): v
               for m, v in scraper.series(instance, name)}
        tc.assertEqual(got, {(str(g["entity_index"]), g["process"]):
                             value_of(g) for g in groups}, name)
    # The fabric: every row's WWN whole, in the index and the column, and
    # its codes.
    fabric_rows = L.rows_of(lab.swmgmt("fabric-status", "--local-wwn",
                                       lab.local_wwn))
    rows = {}
    for m, v in scraper.series(instance, "fabricWwn"):
        tc.assertEqual(m["fabricWwn"], m["fabricWwnIndex"])
        rows[(m["fabricWwnIndex"], m["fabricWwnTwin"])] = m
    tc.assertEqual(sorted(k[0] for k in rows),
                   sorted(wwn_series(r["wwn"]) for r in fabric_rows))
    for name, value_of in (
            ("fabricReasonCode", lambda r: r["reason_code"]),
            ("fabricResultCode", lambda r: r["syserr"]["number"]),
            ("fabricLocal", lambda r: 1 if r["local"] else 2),
            ("fabricValid", lambda r: 1 if r["valid"] else 2)):
        got = sorted((m["fabricWwnIndex"], v)
                     for m, v in scraper.series(instance, name))
        expected = sorted((wwn_series(r["wwn"]), value_of(r))
                          for r in fabric_rows)
        tc.assertEqual(got, expected, name)
    local = [m["fabricWwnIndex"] for m, v in
             scraper.series(instance, "fabricLocal") if v == 1]
    tc.assertEqual(local, [wwn_series(lab.local_wwn)])
    # The supervisor: the current value of each state set, by the MIB's
    # name where swmgmt names the state too.
    sup = lab.swmgmt("supervisor")
    for name, field in (("supState", "state"),
                        ("supRedundancyMode", "redundancy_mode"),
                        ("supPeerState", "peer_state")):
        current = [m[name] for m, v in scraper.series(instance, name)
                   if v == 1]
        shown = sup.get(field + "_name") or str(sup[field])
        tc.assertEqual(current, [shown], name)
    states = {m["coreStatus"]: v for m, v in
              scraper.series(instance, "coreStatus")}
    tc.assertEqual(states["ok"], 1)
    tc.assertEqual(sum(states.values()), 1)
    return local[0], [k[0] for k in rows]
