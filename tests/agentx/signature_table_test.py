#!/usr/bin/env python3
"""The archives' crash signatures as the MIB serves them (coreSignature,
coreSignatureTable, coreSignaturesPending) on the sample switch, whose
archives hold real cores, against swmgmt --json cores --signatures and
cores --group signature row by row.  The analyser is swmgmt behind a gate
the test opens: while it is shut every archive is pending, its signature
empty, and a GET is answered all the same; once open, the pending count
falls to 0 and the tables equal swmgmt's.  Runs inside scripts/netns.sh.

    signature_table_test.py --build BUILD --source SOURCE --form FORM
"""

import os
import re
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import agentx_test as A  # noqa: E402
import snmp_lab as L  # noqa: E402

CORES = A.CORES
CORE_ENTRY = A.CORE_ENTRY
SIGNATURE_ENTRY = CORES + (17, 1)
PENDING = CORES + (18, 0)
# Analysing the sample's archives takes a few seconds on a quiet machine;
# the bound is many times that, for sanitizers on two cores.
ANALYSIS_WAIT = 240

BUILD = SOURCE = FORM = None


def wait_for(what, condition, bound):
    end = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("not within %d s: %s" % (bound, what))
        time.sleep(0.1)


def signature_column(lab):
    """{row index: coreSignature} of a coreTable walk."""
    got = A.walk(lab, "snmpwalk", CORE_ENTRY + (12,))
    return {o[len(CORE_ENTRY) + 1:]: v for o, v in got}


def swmgmt_signature_column(lab):
    doc = lab.swmgmt("cores", "--signatures", "--cache",
                     os.path.join(lab.dir, "swmgmt-signatures"))
    rows = L.rows_of(doc)
    out = {}
    for r, tie in zip(rows, A.tie_breaks(rows, lambda r: r["process"])):
        index = A.core_index(r["entity_index"], r["process"].encode(),
                             r["pid"], tie)
        out[index] = ("s", (r["signature"] or "").encode())
    return out, rows


def signature_table(lab):
    """{signature: {column: value}} of a coreSignatureTable walk."""
    rows = {}
    for o, v in A.walk(lab, "snmpwalk", SIGNATURE_ENTRY):
        column, index = o[len(SIGNATURE_ENTRY)], o[len(SIGNATURE_ENTRY) + 1:]
        assert index[0] == len(index) - 1, index
        rows.setdefault(bytes(index[1:]).decode(), {})[column] = v
    return rows


def swmgmt_signature_table(lab):
    doc = lab.swmgmt("cores", "--group", "signature", "--cache",
                     os.path.join(lab.dir, "swmgmt-signatures"))
    out = {}
    for r in L.rows_of(doc):
        if r["signature"] is None:
            continue
        out[r["signature"]] = {
            2: ("u", r["count"]),
            3: ("u", len(r["processes"].split(","))),
            4: ("s", A.date_and_time(r["first_taken"])),
            5: ("s", A.date_and_time(r["last_taken"])),
            6: ("s", (r["top_frame"] or "").encode()),
            7: A.truth(r["looping"]),
        }
    return out


class Signatures(unittest.TestCase):
    def test_pending_then_served_as_swmgmt_groups_them(self):
        L.stage_sample_switch(BUILD, SOURCE)
        lab = L.Lab(BUILD, SOURCE, form=FORM)
        self.addCleanup(lab.close)
        gate = os.path.join(lab.dir, "gate")
        analyser = os.path.join(lab.dir, "analyser")
        swmgmt = os.path.abspath(os.path.join(BUILD, "tools/swmgmt/swmgmt"))
        # The sanitizers' runtime preloaded into snmpd (the module form of
        # the sanitize flavour) is not swmgmt's: the helper runs without it.
        with open(analyser, "w") as f:
            f.write("#!/bin/sh\nwhile [ ! -e '%s' ]; do sleep 0.05; done\n"
                    "unset LD_PRELOAD\nexec '%s' \"$@\"\n" % (gate, swmgmt))
        os.chmod(analyser, stat.S_IRWXU)
        lab.start_snmpd()
        lab.start_agent(["--analyser", analyser, "--signature-cache",
                         os.path.join(lab.dir, "signatures")])

        expected_column, rows = swmgmt_signature_column(lab)
        expected_table = swmgmt_signature_table(lab)
        with_path = {r["path"] for r in rows if r["path"] is not None}
        # The comparison means something only if the sample has signatures,
        # some shared, and archives that have none.
        signatures = [v for v in expected_column.values() if v[1]]
        self.assertGreater(len(signatures), len(set(signatures)))
        self.assertGreater(len(expected_column), len(signatures))
        self.assertTrue(expected_table)

        # The gate shut: the first helper waits, every archive is pending,
        # and requests are answered from what is known, nothing.
        (_, pending), = A.ask(lab, "snmpget", [PENDING])
        self.assertEqual(pending, ("u", len(with_path)))
        self.assertEqual(set(signature_column(lab).values()), {("s", b"")})
        self.assertEqual(signature_table(lab), {})
        (_, pending), = A.ask(lab, "snmpget", [PENDING])
        self.assertEqual(pending, ("u", len(with_path)))

        with open(gate, "w"):
            pass
        wait_for("no archive pending",
                 lambda: A.ask(lab, "snmpget", [PENDING])[0][1] == ("u", 0),
                 ANALYSIS_WAIT)
        self.assertEqual(signature_column(lab), expected_column)
        self.assertEqual(signature_table(lab), expected_table)

        # A new archive of a known fault: pending, then counted in its row.
        source = next(r for r in rows if r["signature"])
        m = re.fullmatch(r"(.*_log\.)(\d+)(\.tar\.gz)",
                         os.path.basename(source["path"]))
        self.assertIsNotNone(m, source["path"])
        copy = os.path.join(os.path.dirname(source["path"]), "%s%d%s" % (
            m.group(1), int(m.group(2)) + 90000, m.group(3)))
        with open(source["path"], "rb") as f, open(copy + ".part", "wb") as g:
            g.write(f.read())
        os.rename(copy + ".part", copy)
        want = expected_table[source["signature"]][2][1] + 1
        wait_for("the copy counted",
                 lambda: signature_table(lab).get(
                     source["signature"], {}).get(2) == ("u", want),
                 ANALYSIS_WAIT)
        self.assertEqual(signature_table(lab), swmgmt_signature_table(lab))
        self.assertEqual(signature_column(lab), swmgmt_signature_column(lab)[0])
        self.assertEqual(A.ask(lab, "snmpget", [PENDING])[0][1], ("u", 0))
        self.assertEqual(lab.close(), [0, 0])


def main():
    global BUILD, SOURCE, FORM
    BUILD, args, rest = L.test_arguments("--form")
    SOURCE = "."
    FORM = args.form
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
