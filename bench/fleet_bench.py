#!/usr/bin/env python3
"""Debian's SNMP exporter scraping the subagent, as Prometheus asks it to:
one switch's core archive table at 1,000 archives, one switch's fabric copy
status table at 10,000 records, and the core table of a fleet of twenty
switches scraped at once, each against the same scrape of the subagent's
static copy of the same rows (swmgmt-agentx --static-copy, under
swmgmtMIB.99), by the exporter's snmp_scrape_duration_seconds.  The
switches are tests/prometheus/fleet.py's (each in network and mount
namespaces of its own on one bridge), inside scripts/netns.sh
(bench/fleet_bench.sh).

The exporter's modules are the shipped snmp.yml's swmgmt module cut to one
table (its walk, metrics and lookup), and the same with the table's OIDs
moved to the static copy's: the series of the two scrapes are checked
equal.  Single switch: the median of five scrapes, interleaved.  Fleet: the
twenty switches scraped at once, three rounds interleaved; the median and
the maximum of the sixty durations.  The whole swmgmt module (every table
and scalar, as the shipped prometheus.yml scrapes it) is shown beside,
without a static counterpart."""

import argparse
import concurrent.futures
import os
import statistics
import sys
import time

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(__file__) or ".", "..",
                                "tests", "prometheus"))
import fleet as F  # noqa: E402
from prometheus_lab import L  # noqa: E402

SWITCHES = 20
ARCHIVES = 1000  # switch k has ARCHIVES + k - 1
FABRIC_RECORDS = 10000  # on switch 21, outside the fleet
RUNS = 5
ROUNDS = 3
SETTLED = 2.5  # seconds since a core directory's last change
LIMIT = 1.0  # the scrape of a switch at 1,000 archives

CORE_TABLE = L.ENTERPRISE + ".1.2.3"
FABRIC_TABLE = L.ENTERPRISE + ".1.3.3"
STATIC = {CORE_TABLE: L.ENTERPRISE + ".99.2.3",
          FABRIC_TABLE: L.ENTERPRISE + ".99.3.3"}


def with_table_modules(text):
    """snmp.yml with modules swmgmt_cores, swmgmt_fabric and their _static
    twins beside the shipped swmgmt."""
    doc = yaml.safe_load(text)
    shipped = doc["swmgmt"]
    for name, table in (("swmgmt_cores", CORE_TABLE),
                        ("swmgmt_fabric", FABRIC_TABLE)):
        module = {k: shipped[k] for k in ("version", "max_repetitions", "auth")}
        module["walk"] = [table]
        module["metrics"] = [m for m in shipped["metrics"]
                             if m["oid"].startswith(table + ".")]
        doc[name] = module
        doc[name + "_static"] = moved(module, table, STATIC[table])
    return yaml.safe_dump(doc, sort_keys=False)


def moved(value, table, to):
    """value with every OID under table (or table itself) moved under to."""
    if isinstance(value, dict):
        return {k: moved(v, table, to) for k, v in value.items()}
    if isinstance(value, list):
        return [moved(v, table, to) for v in value]
    if isinstance(value, str) and (value == table or
                                   value.startswith(table + ".")):
        return to + value[len(table):]
    return value


def wait_settled(path):
    st = os.stat(path)
    delay = max(st.st_mtime, st.st_ctime) + SETTLED - time.time()
    if delay > 0:
        time.sleep(delay)


def main():
    p = argparse.ArgumentParser()
    for name in ("--build", "--source", "--exporter"):
        p.add_argument(name, required=True)
    a = p.parse_args()
    fleet = F.Fleet(a.build, a.source, a.exporter, None,
                    switches=SWITCHES + 1, archives=ARCHIVES,
                    fabric_rows=lambda k: FABRIC_RECORDS if k > SWITCHES else 8,
                    agent_options=["--static-copy"], agent_wait=120,
                    edit_snmp_yml=with_table_modules)
    scraper = fleet.scraper
    one, big = fleet.switches[0], fleet.switches[SWITCHES]
    members = [s.instance for s in fleet.switches[:SWITCHES]]
    times = {}
    try:
        scraper.wait_for(lambda: scraper.exporter_scrape(
            one.instance, "swmgmt_cores"), "the exporter's answer", 30)
        for s in fleet.switches:
            wait_settled(os.path.join(os.path.dirname(s.lab.switch_conf),
                                      "cores"))
        single = [("core", one.instance, "swmgmt_cores"),
                  ("core static", one.instance, "swmgmt_cores_static"),
                  ("fabric", big.instance, "swmgmt_fabric"),
                  ("fabric static", big.instance, "swmgmt_fabric_static"),
                  ("whole", one.instance, "swmgmt")]
        answers = {}
        for case, target, module in single:  # each reading taken once
            answers[case] = scraper.exporter_scrape(target, module)[1]
        for real in ("core", "fabric"):
            if answers[real] != answers[real + " static"] or not answers[real]:
                raise RuntimeError("%s: the static copy's series differ" % real)
        for run in range(RUNS):
            for case, target, module in sorted(
                    single, key=lambda c: hash((c[0], run))):
                d, lines = scraper.exporter_scrape(target, module)
                if lines != answers[case]:
                    raise RuntimeError("%s: the scrape changed" % case)
                times.setdefault(case, []).append(d)
        fleet_cases = [("fleet core", "swmgmt_cores"),
                       ("fleet core static", "swmgmt_cores_static"),
                       ("fleet whole", "swmgmt")]
        with concurrent.futures.ThreadPoolExecutor(SWITCHES) as pool:
            for run in range(ROUNDS):
                for case, module in sorted(fleet_cases,
                                           key=lambda c: hash((c[0], run))):
                    got = list(pool.map(
                        lambda t: scraper.exporter_scrape(t, module)[0],
                        members))
                    times.setdefault(case, []).extend(got)
    finally:
        bad = fleet.unclean(fleet.stop())
    if bad:
        raise RuntimeError("daemons stopped with %r" % bad)

    med = {k: statistics.median(v) for k, v in times.items()}
    top = {k: max(v) for k, v in times.items()}
    print("the exporter's snmp_scrape_duration_seconds; one switch: median of "
          "%d; fleet: %d switches at once, %d rounds, median (max) of %d\n" % (
              RUNS, SWITCHES, ROUNDS, SWITCHES * ROUNDS))
    print("| scrape | subagent | static copy | ratio | goal |")
    print("|---|---:|---:|---:|---:|")
    met = True
    for label, real, copy, bounded in (
            ("one switch, core table, %d archives" % ARCHIVES,
             "core", "core static", True),
            ("one switch, fabric table, %d records" % FABRIC_RECORDS,
             "fabric", "fabric static", False),
            ("fleet of %d, core table, %d to %d archives each" % (
                SWITCHES, ARCHIVES, ARCHIVES + SWITCHES - 1),
             "fleet core", "fleet core static", True)):
        ok = top[real] < LIMIT
        met = met and (ok or not bounded)

        def shown(k):
            if k.startswith("fleet"):
                return "%.3f s (%.3f)" % (med[k], top[k])
            return "%.3f s" % med[k]
        print("| %s | %s | %s | %.2f | %s |" % (
            label, shown(real), shown(copy), med[real] / med[copy],
            ("each < 1 s %s" % ("met" if ok else "NOT met")) if bounded
            else "none"))
    print("| one switch, the whole swmgmt module, %d archives | %.3f s | | | none |"
          % (ARCHIVES, med["whole"]))
    print("| fleet of %d, the whole swmgmt module | %.3f s (%.3f) | | | none |"
          % (SWITCHES, med["fleet whole"], top["fleet whole"]))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
