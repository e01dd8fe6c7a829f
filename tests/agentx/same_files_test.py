#!/usr/bin/env python3
"""The subagent given the same files as swmgmt's tests (same_files.json):
each fabric case's fabricStatus, fabricStatusCode, fabricTable's rows and
the failed copies (fabricFailedSwitches, fabricFirstFailedWwn,
fabricFileTime) are the table's, and the table's rows are swmgmt's on the
same files; the local WWN in the forms swmgmt takes and refuses; each core
directory's sizes, total and per-process summary are the table's and
swmgmt's.  Runs in both forms, inside scripts/netns.sh.

    same_files_test.py --build BUILD --source SOURCE --form FORM
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import agentx_test as A  # noqa: E402
import same_files as S  # noqa: E402
import snmp_lab as L  # noqa: E402

FABRIC = A.FABRIC
CORES = A.CORES


def octets(wwn):
    return bytes.fromhex(wwn.replace(":", ""))


class Fabric(unittest.TestCase):
    def setUp(self):
        L.stage_sample_switch(A.BUILD, A.SOURCE)
        self.lab = L.Lab(A.BUILD, A.SOURCE, form=A.FORM)
        self.addCleanup(self.lab.close)
        self.lab.start_snmpd()

    def tearDown(self):
        self.lab.close()
        # Every daemon stopped along the way (an agent started again, the
        # module's snmpd) ended with status 0 on SIGTERM.
        self.assertEqual([(name, status) for name, status, _ in
                          self.lab.stopped if status != 0], [])
        L.stage_sample_switch(A.BUILD, A.SOURCE)

    def test_same_verdict_and_numbers_as_swmgmt(self):
        self.lab.start_agent()
        work = tempfile.mkdtemp(dir=self.lab.dir)
        for case in S.table()["fabric"]:
            with self.subTest(case["case"]):
                S.make_case(case, A.BUILD, A.SOURCE, work)
                want = case["expect"]
                got = dict(A.ask(self.lab, "snmpget", [
                    FABRIC + (n, 0) for n in (1, 2, 4, 5, 6)]))
                table = dict(A.walk(self.lab, "snmpbulkwalk", FABRIC + (3,)))
                rows = {oid[len(A.FABRIC_ENTRY) + 1:] for oid in table}
                self.assertEqual(got[FABRIC + (1, 0)],
                                 ("i", S.FABRIC_STATUS[want["status"]]))
                self.assertEqual(got[FABRIC + (2, 0)], ("u", want["code"]))
                self.assertEqual(len(rows), want["rows"])
                self.assertEqual(got[FABRIC + (4, 0)], ("u", want["failed"]))
                first = want["first_failed"]
                self.assertEqual(got[FABRIC + (5, 0)],
                                 ("s", octets(first) if first else bytes(8)))
                if "file_time" in want:
                    self.assertEqual(got[FABRIC + (6, 0)], (
                        "s", A.date_and_time(want["file_time"])))
                # Row for row what swmgmt shows of the same files.
                self.assertEqual(table, A.fabric_model(self.lab)[0])

    def test_local_wwn_in_the_forms_swmgmt_takes(self):
        forms = S.table()["local_wwn_forms"]
        local = tuple(octets(L.LOCAL_WWN)) + (1,)
        for wwn in forms["taken"]:
            with self.subTest(wwn):
                self.lab.stop("agent")
                self.lab.local_wwn = wwn
                self.lab.start_agent()
                # fabricLocal of the local switch's row: true.
                got = A.ask(self.lab, "snmpget",
                            [A.FABRIC_ENTRY + (5,) + local])
                self.assertEqual(got[0][1], ("i", 1), wwn)
        self.lab.stop("agent")
        for wwn in forms["refused"]:
            with self.subTest(wwn):
                self.assertIn("--local-wwn", self.refusal(wwn))

    def refusal(self, wwn):
        """What the subagent (or the module, in snmpd's log) says refusing
        wwn as the local WWN; it serves nothing."""
        if A.FORM == L.MODULE:
            lab = L.Lab(A.BUILD, A.SOURCE, form=L.MODULE)
            try:
                lab.start_module({"SWMGMT_LOCAL_WWN": wwn})
                self.assertFalse(lab.serving())
            finally:
                self.assertEqual(lab.close(), [0, 0])
            refused = [line for line in lab.snmpd_log().splitlines()
                       if line.startswith("swmgmt: not serving SWMGMT-MIB: ")]
            self.assertEqual(len(refused), 1, lab.snmpd_log())
            return refused[0]
        r = subprocess.run(
            [os.path.join(A.BUILD, "tools/agentx/swmgmt-agentx"), "-x",
             self.lab.socket, "--switch", self.lab.switch_conf, "-w", wwn],
            capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2, r.stderr)
        return r.stderr


class Space(unittest.TestCase):
    def test_same_sizes_totals_and_summary_as_swmgmt(self):
        for case in S.table()["space"]:
            with self.subTest(case["case"]):
                lab = L.Lab(A.BUILD, A.SOURCE, form=A.FORM)
                try:
                    self.check(lab, case)
                finally:
                    self.assertEqual(lab.close(), [0, 0])

    def check(self, lab, case):
        lab.start_snmpd()
        cores = os.path.join(lab.dir, "cores")
        S.lay_out_cores(cores, case["archives"])
        conf = os.path.join(lab.dir, "switch.conf")
        with open(conf, "w") as f:
            f.write("directory 6 %s\nentity-map 22 16\nvdc-id 1\n" % cores)
        lab.switch_conf = conf
        lab.start_agent()
        self.assertEqual(A.ask(lab, "snmpget", [CORES + (11, 0)])[0][1],
                         ("u", A.kib(case["total_bytes"])))
        # Each archive's size, by the pid its row is indexed by.
        sizes = {}
        for oid, value in A.walk(lab, "snmpbulkwalk", A.CORE_ENTRY + (11,)):
            sizes[oid[-2]] = value
        self.assertEqual(sizes, {
            int(name.split(".")[-3]): ("u", A.kib(size))
            for name, _, size in case["archives"]})
        processes = dict(A.walk(lab, "snmpbulkwalk", A.CORE_PROCESS_ENTRY))
        want = {}
        for p in case.get("processes", []):
            utc = lambda t: time.strftime(  # noqa: E731
                "%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))
            want.update(A.process_cells(
                21 + p["module"], p["process"].encode(), p["module"],
                p["count"], p["bytes"], utc(p["first_taken"]),
                utc(p["last_taken"]), p["looping"]))
        if want:
            self.assertEqual(processes, want)
        # And swmgmt's, on the same directory.
        self.assertEqual(processes, A.process_model(lab)[0])
        self.assertEqual(dict(A.walk(lab, "snmpbulkwalk", A.CORE_ENTRY)),
                         A.core_model(lab)[0])


def main():
    A.BUILD, args, rest = L.test_arguments("--form")
    A.SOURCE = "."
    A.FORM = args.form
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
