#!/usr/bin/env python3
"""swmgmt-agentx under a private snmpd, driven by Net-SNMP's own clients,
on the staged sample switch: every value they show is compared with what
swmgmt --json answers on the same switch.  Runs inside scripts/netns.sh.

    agentx_test.py --build BUILD --source SOURCE [unittest arguments]
"""

import ipaddress
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402

BUILD = SOURCE = FORM = None

E = tuple(int(x) for x in L.ENTERPRISE.split("."))
SUP = E + (1, 1)
CORES = E + (1, 2)
FABRIC = E + (1, 3)
CORE_ENTRY = CORES + (3, 1)
CORE_PROCESS_ENTRY = CORES + (14, 1)
FABRIC_ENTRY = FABRIC + (3, 1)
DIR_ENTRY = SUP + (4, 1)
FABRIC_PATH = "/mnt/pss/fabric_copy_r_s_status"
LOCAL_STATUS = "/tmp/cfg_status.log_1"

FILE_ABSENT = 0x401E0050
SYS_UPTIME = (1, 3, 6, 1, 2, 1, 1, 3, 0)
ARCHIVES_CREATED = CORES + (5, 0)
DISCONTINUITY = CORES + (15, 0)

# ---- the sample switch's known answers ---------------------------------------
# Written from the sample's own files (examples/switch: cores.times,
# fabric.txt, cfg_status.log, switch.conf), not from swmgmt: swmgmt runs on
# the same library as the subagent, so a fault of the library that shifts
# every answer alike would pass every comparison with it, but not these.

# coreTable in the index's order (entity index, process, pid; no two
# archives share all three, so every tie-break is 1): entity index, process,
# instance, module, pid, time taken (cores.times), archive.
SAMPLE_CORES = [
    (22, "zone", 1, 1, 2201, "2026-10-11T03:02:44Z",
     "core_0x102_zone_log.2201.tar.gz"),
    (22, "snmpd", 1, 1, 911, "2026-09-28T22:45:10Z",
     "core_0x102_snmpd_log.911.tar.gz"),
    (22, "fcdomain", 1, 1, 4127, "2026-11-02T08:14:05Z",
     "core_0x102_fcdomain_log.4127.tar.gz"),
    (22, "fcdomain", 2, 1, 15003, "2026-11-20T17:40:51Z",
     "core_0x102_fcdomain_log.15003.tar.gz"),
    (22, "port_mgr", 1, 1, 3310, "2026-12-01T11:09:30Z",
     "core_0x102_port_mgr_log.3310.tar.gz"),
    (23, "fspf", 1, 2, 1201, "2026-11-05T06:30:00Z",
     "core_0x202_fspf_log.1201.tar.gz"),
    (23, "fspf", 2, 2, 1377, "2026-11-06T06:31:12Z",
     "core_0x202_fspf_log.1377.tar.gz"),
    (23, "zone", 1, 2, 2450, "2026-12-15T09:59:59Z",
     "core_0x202_zone_log.2450.tar.gz"),
    (23, "port_mgr", 1, 2, 880, "2026-10-30T14:20:09Z",
     "core_0x202_port_mgr_log.880.tar.gz"),
    (26, "snmpd", 1, 5, 604, "2026-08-19T12:00:41Z",
     "core_0x502_snmpd_log.604.tar.gz"),
    (26, "fcdomain", 1, 5, 5120, "2026-12-20T19:05:33Z",
     "core_0x502_fcdomain_log.5120.tar.gz"),
    (26, "vsan_mgr", 1, 5, 7012, "2026-12-18T01:23:45Z",
     "core_0x502_vsan_mgr_log.7012.tar.gz"),
]
SAMPLE_CORE_DIR = "/tmp/switch/cores"

# fabricTable in the status walk's order: WWN, address, local, valid,
# reason code, result code, reason (fabric.txt in WWN order, least
# significant byte first; the invalid record under the marker WWN; the local
# switch's line from cfg_status.log, without its line end).  Each row is
# indexed by its WWN's bytes and its count among the rows of that WWN.
SAMPLE_FABRIC = [
    ("0f:27:00:00:00:00:00:00", None, False, False, 0, 0,
     "switch did not answer within 60 seconds"),
    ("20:00:00:0d:ec:10:22:05", "10.20.0.5", False, True, 0, 0, ""),
    ("20:00:00:0d:ec:10:22:17", "10.20.0.23", False, True, 0, 0, ""),
    ("20:00:00:0d:ec:10:22:2a", "10.20.0.42", False, True, 2, 0x801E001C,
     "startup-config write failed on bootflash: no space left"),
    ("20:00:00:0d:ec:a0:00:30", None, True, True, 0, 0,
     "success: running-config copied to startup-config"),
    ("20:00:00:0d:ec:10:31:3c", "fd00:20::3c", False, True, 0, 0, ""),
    ("20:00:00:0d:ec:10:35:41", "fd00:20::41", False, True, 0, 0, ""),
    ("20:00:00:0d:ec:10:41:52", "10.20.0.52", False, True, 0, 0, ""),
    ("20:00:00:0d:ec:10:18:66", "fd00:20::66", False, True, 0, 0, ""),
]

# supState, supRedundancyMode, supPeerState (switch.conf's supervisor
# lines) and the directories switch.conf names.
SAMPLE_SUPERVISOR = (5, 3, 6)
# How the three scalars go on the wire: the states as SwmgmtSupervisorState
# (an INTEGER), the redundancy mode as Unsigned32.
SUP_KINDS = ("i", "u", "i")
SUP_SCALARS = ("SWMGMT-MIB::supState.0", "SWMGMT-MIB::supRedundancyMode.0",
               "SWMGMT-MIB::supPeerState.0")
SAMPLE_DIRECTORIES = {6: SAMPLE_CORE_DIR, 8: "/mnt/startup-cfg"}


def dotted(oid):
    return "." + ".".join(str(x) for x in oid)


# ---- what Net-SNMP's clients print -----------------------------------------

VARBIND = re.compile(r"^(\.[0-9.]+) = (.*)$")
EXCEPTIONS = {
    "No Such Instance currently exists at this OID": "noSuchInstance",
    "No Such Object available on this agent at this OID": "noSuchObject",
    "No more variables left in this MIB View (It is past the end of the MIB tree)":
        "endOfMibView",
}


def parse_value(text):
    """A value printed with -Ox -Oe and no MIB: (kind, value)."""
    if text in EXCEPTIONS:
        return (EXCEPTIONS[text], None)
    if text == '""':
        return ("s", b"")
    kind, _, rest = text.partition(": ")
    if kind == "Gauge32":
        return ("u", int(rest))
    if kind == "INTEGER":
        return ("i", int(rest))
    if kind == "Hex-STRING":
        return ("s", bytes.fromhex(rest))
    if kind == "STRING":
        return ("s", rest.strip('"').encode())
    return (kind, rest)


def parse_varbinds(out):
    """[(oid tuple, (kind, value))] of a client's output; a hex string may
    go on over further lines."""
    result = []
    pending = None
    for line in out.splitlines():
        m = VARBIND.match(line)
        if m:
            if pending:
                result.append(pending)
            pending = [m.group(1), m.group(2)]
        elif pending is not None and line.strip():
            pending[1] += " " + line.strip()
    if pending:
        result.append(pending)
    return [(tuple(int(x) for x in o[1:].split(".")), parse_value(v.strip()))
            for o, v in result]


# ---- what swmgmt answers, as the values the MIB gives them -----------------

def date_and_time(text):
    t = time.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
    return bytes([t.tm_year >> 8, t.tm_year & 0xFF, t.tm_mon, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, 0, ord("+"), 0, 0])


def inet(text):
    # No address, or a record the platform shows as malformed: unknown(0).
    if text is None or text == "malformed":
        return (0, b"")
    a = ipaddress.ip_address(text)
    return (1 if a.version == 4 else 2, a.packed)


def truth(flag):
    return ("i", 1 if flag else 2)


def core_index(entity, name, pid, tie=1):
    """coreTable's index: entity index, the name's length and bytes, the
    pid's 32 bits, the tie-break."""
    return (entity, len(name)) + tuple(name) + (pid & 0xFFFFFFFF, tie)


def fabric_indexes(wwns):
    """The fabricTable index of each row, the rows' WWNs (hex text) given in
    the walk's order: the WWN's bytes and the row's count among the rows of
    that WWN so far."""
    seen = {}
    indexes = []
    for wwn in wwns:
        octets = bytes.fromhex(wwn.replace(":", ""))
        seen[octets] = seen.get(octets, 0) + 1
        indexes.append(tuple(octets) + (seen[octets],))
    return indexes


def kib(size):
    """A size as the MIB's Unsigned32 KiB: rounded up, at most 2^32 - 1."""
    return min((size + 1023) // 1024, 0xFFFFFFFF)


class Live:
    """A value the agent reads afresh at each request (a file system's free
    space): any value of its type; its own test checks it."""

    def __init__(self, kind):
        self.kind = kind

    def __eq__(self, other):
        return (isinstance(other, tuple) and len(other) == 2 and
                other[0] == self.kind)

    def __hash__(self):
        return hash(self.kind)

    def __repr__(self):
        return "Live(%r)" % self.kind


def core_cells(index, instance, module, pid, taken, path, text, size,
               signature=b""):
    """{oid: value} of one coreTable row, coreInstance to coreProcessText,
    coreArchiveSize (size in bytes) and coreSignature (empty where the
    agent runs no analyser)."""
    return {CORE_ENTRY + (column,) + index: value for column, value in (
        (3, ("u", instance)), (4, ("u", module)), (5, ("i", pid)),
        (6, ("s", date_and_time(taken))), (7, ("s", path)), (8, ("s", text)),
        (11, ("u", kib(size))), (12, ("s", signature)))}


def process_cells(entity, name, module, count, size, first, last, looping):
    """{oid: value} of one coreProcessTable row (name: the bytes, also its
    text here; size in bytes; first and last as UTC text)."""
    index = (entity, len(name)) + tuple(name)
    return {CORE_PROCESS_ENTRY + (column,) + index: value
            for column, value in (
                (3, ("u", module)), (4, ("s", name)), (5, ("u", count)),
                (6, ("u", kib(size))), (7, ("s", date_and_time(first))),
                (8, ("s", date_and_time(last))), (9, truth(looping)))}


def process_model(lab, *options):
    """{oid: value} of coreProcessTable from swmgmt cores --group, on a
    switch whose process names are printable ASCII without a backslash."""
    doc = lab.swmgmt("cores", "--group", *options)
    rows = L.rows_of(doc) if doc else []
    model = {}
    for r in rows:
        model.update(process_cells(
            r["entity_index"], r["process"].encode(), r["module"], r["count"],
            r["bytes"], r["first_taken"], r["last_taken"], r["looping"]))
    return model, rows


def tie_breaks(rows, name_of):
    """The tie-break a fresh subagent gives each row: 1 alone of its entity
    index, process name and pid; else by the archives' names, those without
    a path last."""
    groups = {}
    for n, r in enumerate(rows):
        groups.setdefault((r["entity_index"], name_of(r), r["pid"]), []).append(n)
    ties = [0] * len(rows)
    for members in groups.values():
        members.sort(key=lambda n: (rows[n]["path"] is None,
                                    os.path.basename(rows[n]["path"] or "").encode()))
        for tie, n in enumerate(members, 1):
            ties[n] = tie
    return ties


def core_model(lab):
    """{oid: value} of coreTable from swmgmt cores, on a switch whose
    process names are printable ASCII without a backslash (so that swmgmt's
    text and the name's bytes are one)."""
    model = {}
    doc = lab.swmgmt("cores")
    rows = L.rows_of(doc) if doc else []
    for r in rows:
        assert re.fullmatch(r"[ -\[\]-~]*", r["process"]), r["process"]
    for r, tie in zip(rows, tie_breaks(rows, lambda r: r["process"])):
        name = r["process"].encode()
        path = r["path"] if r["path"] is not None else ""
        model.update(core_cells(
            core_index(r["entity_index"], name, r["pid"], tie), r["instance"],
            r["module"], r["pid"], r["taken"], path.encode(), name,
            r["size"] if r["path"] is not None else 0))
    return model, rows


def fabric_model(lab):
    doc = lab.swmgmt("fabric-status", "--local-wwn", L.LOCAL_WWN)
    rows = L.rows_of(doc) if doc else []
    model = {}
    for index, r in zip(fabric_indexes(r["wwn"] for r in rows), rows):
        kind, address = inet(r["ip"])
        values = [("s", bytes.fromhex(r["wwn"].replace(":", ""))),
                  ("i", kind), ("s", address), truth(r["local"]),
                  truth(r["valid"]), ("i", r["reason_code"]),
                  ("u", r["syserr"]["number"]),
                  ("s", r["reason"].encode())]
        for column, value in enumerate(values, 2):
            model[FABRIC_ENTRY + (column,) + index] = value
    return model, rows


def signed32(number):
    """An unsigned 32-bit number's bits read as an Integer32."""
    return number - (1 << 32) if number >= 1 << 31 else number


def supervisor_model(lab):
    doc = lab.swmgmt("supervisor")
    model = {}
    if doc:
        for n, key in ((1, "state"), (2, "redundancy_mode"), (3, "peer_state")):
            kind = SUP_KINDS[n - 1]
            model[SUP + (n, 0)] = (
                kind, signed32(doc[key]) if kind == "i" else doc[key])
    for i in range(64):
        d = lab.swmgmt("dir", str(i))
        if d is not None:
            model[DIR_ENTRY + (2, i)] = ("s", d["path"].encode())
    return model


def sample_size(archive):
    """An archive's size, from the sample's own file."""
    return os.path.getsize(os.path.join(SOURCE, "examples/switch/cores",
                                        archive))


def sample_model(fabric_rows=None):
    """{oid: value} of the sample's known answers, encoded as the MIB says;
    of fabricTable, the walk's first fabric_rows rows (all by default)."""
    model = {}
    for n, value in enumerate(SAMPLE_SUPERVISOR, 1):
        model[SUP + (n, 0)] = (SUP_KINDS[n - 1], value)
    for i, path in SAMPLE_DIRECTORIES.items():
        model[DIR_ENTRY + (2, i)] = ("s", path.encode())
    processes = {}
    for entity, process, instance, module, pid, taken, archive in SAMPLE_CORES:
        name = process.encode()
        path = SAMPLE_CORE_DIR + "/" + archive
        size = sample_size(archive)
        model.update(core_cells(core_index(entity, name, pid), instance,
                                module, pid, taken, path.encode(), name, size))
        p = processes.setdefault((entity, name), [module, 0, 0, []])
        p[1] += 1
        p[2] += size
        p[3].append(taken)
    # None of the sample's processes has five archives: none loops.
    for (entity, name), (module, count, size, taken) in processes.items():
        model.update(process_cells(entity, name, module, count, size,
                                   min(taken), max(taken), False))
    model[CORES + (11, 0)] = ("u", kib(sum(
        sample_size(c[6]) for c in SAMPLE_CORES)))
    fabric = SAMPLE_FABRIC[:fabric_rows]
    for index, (wwn, ip, local, valid, code, result, reason) in zip(
            fabric_indexes(r[0] for r in fabric), fabric):
        kind, address = inet(ip)
        values = [("s", bytes.fromhex(wwn.replace(":", ""))), ("i", kind),
                  ("s", address), truth(local), truth(valid), ("i", code),
                  ("u", result), ("s", reason.encode())]
        for column, value in enumerate(values, 2):
            model[FABRIC_ENTRY + (column,) + index] = value
    return model


def full_model(lab, core_status=1, fabric_status=1):
    model = supervisor_model(lab)
    model[CORES + (1, 0)] = ("i", core_status)
    model[CORES + (2, 0)] = ("u", 0)
    model[CORES + (4, 0)] = ("u", 0)
    model.update(core_model(lab)[0])
    model.update(process_model(lab)[0])
    doc = lab.swmgmt("cores")
    model[CORES + (11, 0)] = ("u", kib(doc["total_bytes"]) if doc else 0)
    model[CORES + (12, 0)] = Live("u")
    model[CORES + (13, 0)] = ("u", kib(doc["fs_total_bytes"]) if doc else 0)
    # No analyser: nothing pending, no signature row.
    model[CORES + (18, 0)] = ("u", 0)
    model[FABRIC + (1, 0)] = ("i", fabric_status)
    model[FABRIC + (2, 0)] = ("u", 0)
    model.update(fabric_model(lab)[0])
    model.update(event_scalars(lab))
    return model


def date_and_time_octets(seconds):
    t = time.gmtime(seconds)
    return bytes([t.tm_year >> 8, t.tm_year & 0xFF, t.tm_mon, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, 0, ord("+"), 0, 0])


def event_scalars(lab):
    """The scalars beside the notifications: the fabric copy's failures, as
    swmgmt's rows and the fabric status file tell them, and the counters
    and last-change times as the agent answers them (they count what
    happened since it started), of their types."""
    doc = lab.swmgmt("fabric-status", "--local-wwn", L.LOCAL_WWN)
    failed = [r for r in (L.rows_of(doc) if doc else [])
              if not r["local"] and r["valid"] and
              (r["reason_code"] != 0 or r["syserr"]["number"] != 0)]
    try:
        mtime = int(os.stat(FABRIC_PATH).st_mtime)
    except FileNotFoundError:
        mtime = 0
    model = {
        FABRIC + (4, 0): ("u", len(failed)),
        FABRIC + (5, 0): ("s", bytes.fromhex(failed[0]["wwn"].replace(":", ""))
                          if failed else bytes(8)),
        FABRIC + (6, 0): ("s", date_and_time_octets(mtime)),
    }
    history = {CORES + (5, 0): "Counter32", CORES + (6, 0): "Timeticks",
               CORES + (7, 0): "Counter32", FABRIC + (7, 0): "Timeticks",
               SUP + (8, 0): "Timeticks", CORES + (15, 0): "Timeticks",
               CORES + (16, 0): "Counter32"}
    for oid, value in ask(lab, "snmpget", list(history)):
        assert value[0] == history[oid], (oid, value)
        model[oid] = value
    return model


# ---- asking ------------------------------------------------------------------

RAW = ["-On", "-Ox", "-Oe"]


def walk(lab, tool, root, v3=False):
    r = lab.client(tool, dotted(root), v3=v3, mib=False, options=RAW)
    assert r.returncode == 0, r.stderr
    # A walk that finds nothing under root ends with an exception for root
    # itself, and a v3 walk at the end of its view with endOfMibView.
    return [(o, v) for o, v in parse_varbinds(r.stdout)
            if v[0] not in ("noSuchObject", "noSuchInstance", "endOfMibView")]


def ask(lab, tool, oids, v3=False, batch=40):
    """Answers of snmpget or snmpgetnext, in the order asked."""
    out = []
    for i in range(0, len(oids), batch):
        part = oids[i:i + batch]
        r = lab.client(tool, *[dotted(o) for o in part], v3=v3, mib=False,
                       options=RAW)
        assert r.returncode == 0, (r.stderr, part)
        answers = parse_varbinds(r.stdout)
        assert len(answers) == len(part), (r.stdout, part)
        out += answers
    return out


def ticks(lab, oid):
    """A TimeTicks or Counter32 scalar's number."""
    (_, (kind, value)), = ask(lab, "snmpget", [oid])
    assert kind in ("Timeticks", "Counter32"), (oid, kind, value)
    return int(value.split(")")[0].lstrip("(") if kind == "Timeticks"
               else value)


def supervisor_as_shown(lab, v3=False):
    """supState, supRedundancyMode and supPeerState as snmpget shows them
    with the MIB: by name (-OQv), and by number (-OQve)."""
    shown = []
    for options in (["-OQv"], ["-OQve"]):
        r = lab.client("snmpget", *SUP_SCALARS, v3=v3, options=options)
        assert r.returncode == 0 and not r.stderr, r.stderr
        shown.append(r.stdout.split())
    return tuple(shown)


def supervisor_of_swmgmt(lab):
    """The same as swmgmt --json supervisor says them: each state by its
    state_name (by its number when it has none), and by number, the
    states' numbers as an Integer32 carries them."""
    sup = lab.swmgmt("supervisor")
    numbers = [str(signed32(sup["state"])), str(sup["redundancy_mode"]),
               str(signed32(sup["peer_state"]))]
    names = [sup["state_name"] or numbers[0], numbers[1],
             sup["peer_state_name"] or numbers[2]]
    return (names, numbers)


def in_subtree(oid):
    return oid[:len(E)] == E


class Sample(unittest.TestCase):
    """The sample switch as served, against swmgmt on the same switch."""

    @classmethod
    def setUpClass(cls):
        L.stage_sample_switch(BUILD, SOURCE)
        cls.lab = L.Lab(BUILD, SOURCE, form=FORM)
        # Also when the set-up fails half-way.
        cls.addClassCleanup(cls.lab.close)
        cls.lab.start_snmpd()
        cls.lab.start_agent()
        cls.model = full_model(cls.lab)
        cls.ordered = sorted(cls.model)

    @classmethod
    def tearDownClass(cls):
        statuses = cls.lab.close()
        if statuses != [0, 0] or any(k for _, _, k in cls.lab.stopped):
            raise AssertionError("daemons did not stop cleanly: %r" %
                                 cls.lab.stopped)

    def test_model_is_the_sample(self):
        # The comparison means something only if swmgmt saw the sample.
        cores = [k for k in self.model if k[:len(CORE_ENTRY)] == CORE_ENTRY]
        fabric = [k for k in self.model if k[:len(FABRIC_ENTRY)] == FABRIC_ENTRY]
        self.assertEqual(len(cores), 12 * 8)
        processes = [k for k in self.model
                     if k[:len(CORE_PROCESS_ENTRY)] == CORE_PROCESS_ENTRY]
        self.assertEqual(len(processes), 10 * 7)
        self.assertEqual(len(fabric), 9 * 8)
        self.assertIn(DIR_ENTRY + (2, 6), self.model)

    def test_known_answers_of_the_sample(self):
        known = sample_model()
        # One time spelled out byte by byte: DateAndTime of
        # 2026-11-20T17:40:51Z, UTC.
        fcdomain_2 = core_index(22, b"fcdomain", 15003)
        self.assertEqual(known[CORE_ENTRY + (6,) + fcdomain_2],
                         ("s", bytes([0x07, 0xEA, 11, 20, 17, 40, 51, 0,
                                      ord("+"), 0, 0])))
        # swmgmt's model holds the sample's values, its whole core and
        # fabric tables and nothing else in them...
        for entry in (CORE_ENTRY, CORE_PROCESS_ENTRY, FABRIC_ENTRY):
            self.assertEqual(
                {k: v for k, v in self.model.items()
                 if k[:len(entry)] == entry},
                {k: v for k, v in known.items() if k[:len(entry)] == entry})
        self.assertEqual({k: self.model.get(k) for k in known}, known)
        # ...and so does the subagent, asked directly.
        for v3 in (False, True):
            with self.subTest(v3=v3):
                self.assertEqual(dict(ask(self.lab, "snmpget", sorted(known),
                                          v3=v3)), known)
        # The walk's order is the sample's.
        core_rows = [k[len(CORE_ENTRY) + 1:] for k in self.ordered
                     if k[:len(CORE_ENTRY) + 1] == CORE_ENTRY + (5,)]
        self.assertEqual(core_rows, [
            core_index(e, p.encode(), pid) for e, p, i, m, pid, *_ in SAMPLE_CORES])

    def test_space_equals_swmgmt_and_df(self):
        # coreProcessTable walked whole is swmgmt's cores --group.
        want, rows = process_model(self.lab)
        self.assertEqual(len(rows), 10)
        self.assertEqual(dict(walk(self.lab, "snmpbulkwalk",
                                   CORE_PROCESS_ENTRY)), want)

        def df():
            r = subprocess.run(["df", "-B1", "--output=avail,size",
                                SAMPLE_CORE_DIR], capture_output=True,
                               text=True, timeout=30)
            avail, size = r.stdout.split()[2:4]
            return int(avail), int(size)

        before = df()
        got = dict(ask(self.lab, "snmpget", [CORES + (n, 0)
                                            for n in (11, 12, 13)]))
        after = df()
        self.assertEqual(got[CORES + (11, 0)], ("u", kib(sum(
            sample_size(c[6]) for c in SAMPLE_CORES))))
        # Free space moves with the lab's own files: between the two df.
        free = got[CORES + (12, 0)]
        self.assertEqual(free[0], "u")
        low, high = sorted((kib(before[0]), kib(after[0])))
        self.assertTrue(low <= free[1] <= high, (free, before, after))
        self.assertEqual(got[CORES + (13, 0)], ("u", kib(before[1])))

    def test_walks_equal_swmgmt(self):
        for tool in ("snmpwalk", "snmpbulkwalk"):
            for v3 in (False, True):
                with self.subTest(tool=tool, v3=v3):
                    got = walk(self.lab, tool, E, v3=v3)
                    oids = [o for o, _ in got]
                    self.assertEqual(oids, sorted(set(oids)), "not increasing")
                    self.assertEqual(dict(got), self.model)

    def test_get_of_every_cell(self):
        for v3 in (False, True):
            answers = ask(self.lab, "snmpget", self.ordered, v3=v3)
            self.assertEqual(dict(answers), self.model)

    def test_getnext_of_every_cell_is_the_next_row(self):
        answers = ask(self.lab, "snmpgetnext", self.ordered)
        for asked, (oid, value) in zip(self.ordered, answers):
            i = self.ordered.index(asked)
            if i + 1 < len(self.ordered):
                self.assertEqual((oid, value), (self.ordered[i + 1],
                                                self.model[self.ordered[i + 1]]))
            else:
                self.assertFalse(in_subtree(oid), oid)

    def test_snmptable_equals_swmgmt(self):
        cores = L.rows_of(self.lab.swmgmt("cores"))
        groups = L.rows_of(self.lab.swmgmt("cores", "--group"))
        fabric = L.rows_of(self.lab.swmgmt("fabric-status", "--local-wwn",
                                           L.LOCAL_WWN))
        for v3 in (False, True):
            with self.subTest(v3=v3):
                rows = self.table("SWMGMT-MIB::coreTable", v3)
                self.assertEqual(len(rows), len(cores))
                # Two rows as the sample's files give them.
                self.assertEqual(rows[3], {
                    "index": '22."fcdomain".15003.1', "coreInstance": "2",
                    "coreModule": "1", "corePid": "15003",
                    "coreTaken": "2026-11-20,17:40:51.0,+0:0",
                    "corePath":
                        "/tmp/switch/cores/core_0x102_fcdomain_log.15003.tar.gz",
                    "coreProcessText": "fcdomain", "coreArchiveSize": "21 KiB",
                    "coreSignature": '""'})
                self.assertEqual(rows[11], {
                    "index": '26."vsan_mgr".7012.1', "coreInstance": "1",
                    "coreModule": "5", "corePid": "7012",
                    "coreTaken": "2026-12-18,1:23:45.0,+0:0",
                    "corePath":
                        "/tmp/switch/cores/core_0x502_vsan_mgr_log.7012.tar.gz",
                    "coreProcessText": "vsan_mgr", "coreArchiveSize": "1 KiB",
                    "coreSignature": '""'})
                for got, want in zip(rows, cores):
                    self.assertEqual(got["index"], '%d."%s".%d.1' % (
                        want["entity_index"], want["process"], want["pid"]))
                    self.assertEqual(int(got["coreInstance"]), want["instance"])
                    self.assertEqual(got["coreProcessText"], want["process"])
                    self.assertEqual(int(got["coreModule"]), want["module"])
                    self.assertEqual(int(got["corePid"]), want["pid"])
                    self.assertEqual(got["coreTaken"],
                                     self.display_time(want["taken"]))
                    self.assertEqual(got["corePath"], want["path"] or "")
                    self.assertEqual(got["coreArchiveSize"],
                                     "%d KiB" % kib(want["size"]))
                rows = self.table("SWMGMT-MIB::coreProcessTable", v3)
                # In OID order (a name's length first), swmgmt's by name.
                by_index = {'%d."%s"' % (g["entity_index"], g["process"]): g
                            for g in groups}
                self.assertEqual(sorted(r["index"] for r in rows),
                                 sorted(by_index))
                for got in rows:
                    want = by_index[got["index"]]
                    self.assertEqual(
                        (got["coreProcModule"], got["coreProcText"],
                         got["coreProcCount"], got["coreProcSize"],
                         got["coreProcFirstTaken"], got["coreProcLastTaken"],
                         got["coreProcLooping"]),
                        (str(want["module"]), want["process"],
                         str(want["count"]), "%d KiB" % kib(want["bytes"]),
                         self.display_time(want["first_taken"]),
                         self.display_time(want["last_taken"]),
                         "true" if want["looping"] else "false"))
                # -OX: the index as the hint shows the WWN.  Without it
                # snmptable shows the index's bytes as text, which two WWNs
                # can share (non-printable bytes are dots).
                rows = self.table("SWMGMT-MIB::fabricTable", v3, ["-OX"])
                self.assertEqual(len(rows), len(fabric))
                # The rows in the order of their indexes: the WWNs' bytes.
                by_index = sorted(zip(fabric_indexes(r["wwn"] for r in fabric),
                                      fabric))
                self.assertEqual(
                    (rows[4]["index"], rows[4]["fabricWwn"],
                     rows[4]["fabricAddressType"], rows[4]["fabricReasonCode"],
                     rows[4]["fabricResultCode"], rows[4]["fabricReasonText"]),
                    ("[20:0:0:d:ec:10:22:2a][1]", "20:0:0:d:ec:10:22:2a", "ipv4",
                     "2", "2149449756",
                     "startup-config write failed on bootflash: no space left"))
                self.assertEqual(rows[0]["index"], "[f:27:0:0:0:0:0:0][1]")
                for got, (index, want) in zip(rows, by_index):
                    # The eight bytes of the hint, which Net-SNMP prints
                    # unpadded, in the index and in the column.
                    wwn, twin = got["index"].strip("[]").split("][")
                    self.assertEqual(int(twin), index[-1])
                    self.assertEqual(wwn, got["fabricWwn"])
                    self.assertEqual(
                        [int(x, 16) for x in got["fabricWwn"].split(":")],
                        list(bytes.fromhex(want["wwn"].replace(":", ""))))
                    kind, address = inet(want["ip"])
                    self.assertEqual(got["fabricAddressType"],
                                     {0: "unknown", 1: "ipv4", 2: "ipv6"}[kind])
                    self.assertEqual(self.hex(got["fabricAddress"]), address)
                    self.assertEqual(got["fabricLocal"], str(want["local"]).lower())
                    self.assertEqual(got["fabricValid"], str(want["valid"]).lower())
                    self.assertEqual(int(got["fabricReasonCode"]), want["reason_code"])
                    self.assertEqual(int(got["fabricResultCode"]),
                                     want["syserr"]["number"])
                    # snmptable prints a text's line end as a space.
                    self.assertEqual(got["fabricReasonText"].rstrip(),
                                     want["reason"].rstrip())

    def test_supervisor_scalars_with_snmpget_and_mib_names(self):
        shown = supervisor_as_shown(self.lab, v3=True)
        self.assertEqual(shown, supervisor_of_swmgmt(self.lab))
        self.assertEqual(shown, (["active", "3", "standby"], ["5", "3", "6"]))

    def test_bad_indexes_answer_no_such_instance(self):
        zone = tuple(b"zone")
        name100 = tuple(b"a" * 100)
        wwn = tuple(bytes.fromhex("2000000dec10222a"))
        cases = {
            "no tie-break": CORE_ENTRY + (5, 22, 4) + zone + (2201,),
            "no pid": CORE_ENTRY + (5, 22, 4) + zone,
            "tie-break 0": CORE_ENTRY + (5, 22, 4) + zone + (2201, 0),
            "a tie-break past the last": CORE_ENTRY + (5, 22, 4) + zone + (2201, 2),
            "the instance for the pid": CORE_ENTRY + (5, 22, 4) + zone + (1, 1),
            "length longer than the name": CORE_ENTRY + (5, 22, 5) + zone + (2201, 1),
            "length shorter than the name": CORE_ENTRY + (5, 22, 3) + zone + (2201, 1),
            "a sub-id after the tie-break": CORE_ENTRY + (5, 22, 4) + zone + (2201, 1, 1),
            "name of 100 bytes": CORE_ENTRY + (5, 22, 100) + name100 + (2201, 1),
            "name of 0 bytes": CORE_ENTRY + (5, 22, 0, 2201, 1),
            "control byte in the name": CORE_ENTRY + (5, 22, 4, 122, 1, 110, 101, 2201, 1),
            "byte above 255": CORE_ENTRY + (5, 22, 4, 122, 367, 110, 101, 2201, 1),
            "an entity with no such row": CORE_ENTRY + (5, 23, 8) + tuple(b"fcdomain") + (4127, 1),
            "another archive's pid": CORE_ENTRY + (5, 22, 4) + zone + (911, 1),
            "a name that GET matches loosely": CORE_ENTRY + (5, 22, 3) + tuple(b"one") + (2201, 1),
            "fabric twin 0": FABRIC_ENTRY + (2,) + wwn + (0,),
            "fabric twin past the last": FABRIC_ENTRY + (2,) + wwn + (2,),
            "fabric index with more": FABRIC_ENTRY + (2,) + wwn + (1, 1),
            "fabric WWN without a twin": FABRIC_ENTRY + (2,) + wwn,
            "fabric WWN of seven bytes": FABRIC_ENTRY + (2,) + wwn[:7] + (1,),
            "fabric WWN with a length": FABRIC_ENTRY + (2, 8) + wwn + (1,),
            "fabric byte above 255": FABRIC_ENTRY + (2,) + wwn[:7] + (298, 1),
            "fabric WWN of no switch": FABRIC_ENTRY + (2,) + (0x21,) + wwn[1:] + (1,),
            "fabric position of old": FABRIC_ENTRY + (2, 1),
            "fabric without an index": FABRIC_ENTRY + (2,),
            "directory 64": DIR_ENTRY + (2, 64),
            "directory with more": DIR_ENTRY + (2, 6, 0),
            "scalar instance 1": SUP + (1, 1),
            "scalar with more": SUP + (1, 0, 0),
        }
        answers = ask(self.lab, "snmpget", list(cases.values()))
        for (what, oid), (got_oid, value) in zip(cases.items(), answers):
            with self.subTest(what):
                self.assertEqual(got_oid, oid)
                self.assertEqual(value[0], "noSuchInstance")
        no_object = [CORE_ENTRY + (2, 22, 4) + zone + (2201, 1),
                     CORE_ENTRY + (9, 22, 4) + zone + (2201, 1),
                     CORE_ENTRY + (10, 22, 4) + zone + (2201, 1),
                     FABRIC_ENTRY + (1,) + wwn + (1,),
                     FABRIC_ENTRY + (10,) + wwn + (1,),
                     FABRIC + (3, 2, 1)]
        for oid, value in ask(self.lab, "snmpget", no_object):
            self.assertEqual(value[0], "noSuchObject", oid)

    def test_every_set_answers_not_writable(self):
        first_core = next(k for k in self.ordered if k[:len(CORE_ENTRY)] == CORE_ENTRY)
        cases = [(SUP + (1, 0), "u", "1"), (SUP + (3, 0), "u", "1"),
                 (CORES + (1, 0), "i", "1"), (first_core, "u", "9"),
                 (FABRIC_ENTRY + (9, 1), "s", "x"),
                 (FABRIC_ENTRY + (2, 999), "x", "0011223344556677"),
                 (DIR_ENTRY + (2, 6), "s", "/"),
                 (CORE_ENTRY + (5, 22, 4) + tuple(b"none") + (7, 1), "i", "1")]
        for oid, kind, value in cases:
            with self.subTest(oid=dotted(oid)):
                r = self.lab.client("snmpset", dotted(oid), kind, value,
                                    v3=True, mib=False)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("notWritable", r.stdout + r.stderr)
                # The read-only community never gets as far.
                r = self.lab.client("snmpset", dotted(oid), kind, value,
                                    mib=False)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("noAccess", r.stdout + r.stderr)
        self.assertEqual(dict(ask(self.lab, "snmpget", self.ordered)), self.model)

    def test_random_oids(self):
        seed = int(os.environ.get("SNMP_FUZZ_SEED", "0")) or random.randrange(1 << 30)
        rng = random.Random(seed)
        interesting = [0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 22, 23, 26, 99, 100,
                       101, 122, 255, 256, 4294967295]
        known = self.ordered

        def sub_id():
            r = rng.random()
            if r < 0.6:
                return rng.choice(interesting)
            if r < 0.9:
                return rng.randrange(32, 127)
            return rng.randrange(1 << 32)

        def random_oid():
            r = rng.random()
            if r < 0.5:  # a known cell, cut or changed or lengthened
                base = list(rng.choice(known))
                cut = rng.randrange(len(E), len(base) + 1)
                base = base[:cut]
                if len(base) > len(E) and rng.random() < 0.5:
                    base[rng.randrange(len(E), len(base))] = sub_id()
                return tuple(base + [sub_id() for _ in range(rng.randrange(3))])
            prefix = rng.choice([E, CORE_ENTRY, FABRIC_ENTRY, DIR_ENTRY, SUP,
                                 CORES, FABRIC, E + (99,)])
            return prefix + tuple(sub_id() for _ in range(rng.randrange(8)))

        oids = [random_oid() for _ in range(3000)]
        # The answer every OID must get, from the model.
        for tool in ("snmpget", "snmpgetnext"):
            with self.subTest(tool=tool, seed=seed):
                answers = ask(self.lab, tool, oids)
                for asked, (oid, value) in zip(oids, answers):
                    if tool == "snmpget":
                        self.assertEqual(oid, asked)
                        if asked in self.model:
                            self.assertEqual(value, self.model[asked])
                        else:
                            self.assertIn(value[0], ("noSuchInstance",
                                                     "noSuchObject"), asked)
                        continue
                    after = [k for k in known if k > asked]
                    if after:
                        self.assertEqual((oid, value),
                                         (after[0], self.model[after[0]]), asked)
                    else:
                        self.assertFalse(in_subtree(oid), (asked, oid))
        self.assertTrue(self.lab.agent.running())
        self.assertEqual(dict(ask(self.lab, "snmpget", self.ordered)), self.model)

    # helpers

    def table(self, name, v3, options=()):
        r = self.lab.client("snmptable", "-Cf", "|", "-Ci", name, v3=v3,
                            options=options)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [x for x in r.stdout.splitlines()[2:]]
        header = lines[0].split("|")
        rows = []
        for line in lines[1:]:
            if not line:
                continue
            cells = line.split("|")
            if len(cells) != len(header):
                continue  # a text's own line end, already cut
            rows.append(dict(zip(header, cells)))
        return rows

    @staticmethod
    def display_time(text):
        t = time.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
        return "%d-%d-%d,%d:%d:%d.0,+0:0" % (t.tm_year, t.tm_mon, t.tm_mday,
                                             t.tm_hour, t.tm_min, t.tm_sec)

    @staticmethod
    def hex(text):
        return bytes.fromhex(text.strip('"'))


class Failures(unittest.TestCase):
    """Failing library calls: the table empty or cut as the MIB says and a
    status scalar telling why, never a wrong row."""

    def setUp(self):
        L.stage_sample_switch(BUILD, SOURCE)
        self.lab = L.Lab(BUILD, SOURCE, form=FORM)
        self.addCleanup(self.lab.close)
        self.lab.start_snmpd()

    def tearDown(self):
        self.assertEqual(self.lab.close(), [0, 0])
        L.stage_sample_switch(BUILD, SOURCE)

    def scalars(self, root):
        return dict(ask(self.lab, "snmpget", [root + (1, 0), root + (2, 0)]))

    def test_no_core_directory(self):
        conf = os.path.join(self.lab.dir, "switch.conf")
        with open("/tmp/switch/switch.conf") as src, open(conf, "w") as dst:
            dst.write(src.read() + "\ndirectory 6 /tmp/no-such-core-dir\n")
        self.lab.switch_conf = conf
        self.lab.start_agent()
        self.assertEqual(walk(self.lab, "snmpbulkwalk", CORES + (3,)), [])
        self.assertEqual(self.scalars(CORES),
                         {CORES + (1, 0): ("i", 2), CORES + (2, 0): ("u", 0)})
        self.assertIsNone(self.lab.swmgmt("cores"))
        # The rest of the switch is served as before.
        self.assertEqual(dict(walk(self.lab, "snmpwalk", FABRIC + (3,))),
                         fabric_model(self.lab)[0])

    def test_no_local_status_file(self):
        self.lab.start_agent()
        os.remove(LOCAL_STATUS)
        # swmgmt shows the rows the walk handed out before the local one,
        # and warns naming the missing file (exit 5).
        doc = self.lab.swmgmt("fabric-status", "--local-wwn", L.LOCAL_WWN)
        self.assertIsNotNone(doc)
        self.assertEqual(len(L.rows_of(doc)), 4)
        self.assertIn(LOCAL_STATUS, json.dumps(doc["warnings"]))
        # The switches the walk handed out before the local one (the
        # sample's first four), and the status saying why it ended there.
        before_local = {k: v for k, v in sample_model(4).items()
                        if k[:len(FABRIC_ENTRY)] == FABRIC_ENTRY}
        self.assertEqual(dict(walk(self.lab, "snmpwalk", FABRIC + (3,))),
                         before_local)
        self.assertEqual(len(before_local), 4 * 8)
        self.assertEqual(self.scalars(FABRIC),
                         {FABRIC + (1, 0): ("i", 3),
                          FABRIC + (2, 0): ("u", FILE_ABSENT)})

    def test_fabric_rows_keep_their_index_while_switches_join_and_leave(self):
        self.lab.start_agent()
        sample = os.path.join(SOURCE, "examples/switch/fabric.txt")
        with open(sample) as f:
            lines = [x for x in f if x.strip() and not x.startswith("#")]
        # A switch whose WWN orders before most of the sample's, a second
        # record of a sample WWN and a second invalid record: each joins
        # under its own index (a twin of 2 for the last two).
        joining = ["20:00:00:0d:ec:10:50:01 10.20.0.80 0 0 0 -\n",
                   "20:00:00:0d:ec:10:22:17 10.20.0.24 3 0 0 \"again\"\n",
                   "00:00:00:00:00:00:00:00 - 0 0 1 \"no answer\"\n"]
        before = dict(walk(self.lab, "snmpbulkwalk", FABRIC + (3,)))
        self.assertEqual(before, {k: v for k, v in sample_model().items()
                                  if k[:len(FABRIC_ENTRY)] == FABRIC_ENTRY})
        first = tuple(bytes.fromhex(lines[0].split()[0].replace(":", "")))
        for what, description, gone in (
                ("three join", lines + joining, None),
                ("the first sample switch leaves", lines[1:] + joining, first)):
            with self.subTest(what):
                self.write_fabric(description)
                model, rows = fabric_model(self.lab)
                self.assertEqual(len(rows), len(description) + 1)
                got = dict(walk(self.lab, "snmpbulkwalk", FABRIC + (3,)))
                self.assertEqual(got, model)
                # Every sample switch still there answers at its old index
                # with its old values; the joining ones at new indexes.
                kept = {k: v for k, v in before.items()
                        if k[len(FABRIC_ENTRY) + 1:-1] != gone}
                self.assertEqual({k: got.get(k) for k in kept}, kept)
                self.assertEqual(len(got) - len(kept), 8 * len(joining))
                twins = [k for k in got if k[:len(FABRIC_ENTRY) + 1] ==
                         FABRIC_ENTRY + (2,) and k[-1] == 2]
                self.assertEqual(
                    sorted(got[k][1].hex() for k in twins),
                    ["0f27000000000000", "2000000dec102217"])

    def write_fabric(self, lines):
        description = os.path.join(self.lab.dir, "fabric.txt")
        with open(description, "w") as f:
            f.writelines(lines)
        subprocess.run([os.path.join(BUILD, "tools/write-fabric-status/write-fabric-status"),
                        description, FABRIC_PATH], check=True)


class Catalogue(unittest.TestCase):
    """A core directory of five modules, with archives that the library's
    loose GET counts as well (a name holding another's process name, ids
    whose text starts as module 2's does but that are of module 0 or of a
    module without an entity index): the walk's order is the OID order and
    GET answers every row the walk shows, and only those."""

    # (name, pid) of each archive, in no particular order.
    ARCHIVES = [
        ("core_0x2_fspf_log.3055.tar.gz", 3055),     # module 0: no row
        ("core_0x2102_fspf_log.2066.tar.gz", 2066),  # module 33: no row
        ("core_0x202_xfspf_log.4077.tar.gz", 4077),
        ("core_0x202_fspf_log.1201.tar.gz", 1201),
        ("core_0x202_fspf_x_log.5088.tar.gz", 5088),
        ("core_0x202_fspf_log.1377.tar.gz", 1377),
        ("core_0x202_ab_log.6099.tar.gz", 6099),
        ("core_0x302_fspf_log.7011.tar.gz", 7011),
        ("core_0xA02_zone_log.8022.tar.gz", 8022),
        ("core_0x1002_zone_log.9033.tar.gz", 9033),
        ("core_0x102_zone_log.6044.tar.gz", 6044),
    ]
    # The walk's rows: (module, process, instance, pid).
    WALK = [
        (1, "zone", 1, 6044),
        (2, "ab", 1, 6099),
        (2, "fspf", 1, 1201),
        (2, "fspf", 2, 1377),
        (2, "xfspf", 1, 4077),
        (2, "fspf_x", 1, 5088),
        (3, "fspf", 1, 7011),
        (10, "zone", 1, 8022),
        (16, "zone", 1, 9033),
    ]

    def setUp(self):
        self.lab = L.Lab(BUILD, SOURCE, form=FORM)
        self.addCleanup(self.lab.close)
        self.lab.start_snmpd()
        cores = os.path.join(self.lab.dir, "cores")
        os.mkdir(cores)
        for n, (name, _) in enumerate(self.ARCHIVES):
            path = os.path.join(cores, name)
            open(path, "wb").close()
            t = 1_700_000_000 + 3600 * n
            os.utime(path, (t, t))
        conf = os.path.join(self.lab.dir, "switch.conf")
        with open(conf, "w") as f:
            f.write("directory 6 %s\nentity-map 22 16\nvdc-id 1\n" % cores)
        self.lab.switch_conf = conf
        self.lab.start_agent()

    def tearDown(self):
        self.assertEqual(self.lab.close(), [0, 0])

    def test_walk_order_is_oid_order_and_get_answers_every_row(self):
        model, rows = core_model(self.lab)
        # swmgmt shows the library's walk, and entity index 22 + slot.
        self.assertEqual([(r["module"], r["process"], r["instance"], r["pid"])
                          for r in rows], self.WALK)
        self.assertEqual([r["entity_index"] for r in rows],
                         [21 + r[0] for r in self.WALK])
        indexes = [core_index(21 + m, p.encode(), pid)
                   for m, p, i, pid in self.WALK]
        for tool in ("snmpwalk", "snmpbulkwalk"):
            with self.subTest(tool=tool):
                got = walk(self.lab, tool, CORE_ENTRY)
                self.assertEqual(dict(got), model)
                # Column by column, the rows come in the walk's order, which
                # is the index's here.
                pids = [o[len(CORE_ENTRY) + 1:] for o, _ in got
                        if o[len(CORE_ENTRY)] == 5]
                self.assertEqual(pids, indexes)
        # GET of every cell the walk shows, one row at a time and all at
        # once.
        self.assertEqual(dict(ask(self.lab, "snmpget", sorted(model),
                                  batch=4)), model)
        self.assertEqual(dict(ask(self.lab, "snmpget", sorted(model))), model)
        # Keys that archives GET's loose count would reach have (an archive
        # of module 0 or 33 under module 2, part of a name), and the next
        # tie-break of every row: no such instance.
        absent = [core_index(23, b"fspf", 3055),
                  core_index(23, b"fspf", 2066),
                  core_index(23, b"spf", 1201),
                  core_index(23, b"x", 4077),
                  core_index(21, b"fspf", 3055),
                  core_index(54, b"fspf", 2066)]
        absent += [k[:-1] + (k[-1] + 1,) for k in indexes
                   if k[:-1] + (k[-1] + 1,) not in indexes]
        for answer in ask(self.lab, "snmpget",
                          [CORE_ENTRY + (5,) + k for k in absent]):
            self.assertEqual(answer[1][0], "noSuchInstance", answer)


class SupervisorStates(unittest.TestCase):
    """Every named supervisor state by the same name and number in swmgmt
    and through the MIB; a state without a name served as its number."""

    # The supervisor lines of the switch (status, supervisors, redundancy
    # mode, word 3, state, peer node), and the three scalars as snmpget
    # shows them by name and by number.
    CASES = [
        ("one supervisor: no peer", "0 1 3 0 5 0x2", "0 1 3 0 6 0x1",
         ["active", "3", "none"], ["5", "3", "0"]),
        ("standby, its peer active", "0 2 4 0 6 0x2", "0 2 4 0 5 0x1",
         ["standby", "4", "active"], ["6", "4", "5"]),
        ("states without a name", "0 2 9 0 7 0x2", "0 2 9 0 0xFFFFFFFF 0x1",
         ["7", "9", "-1"], ["7", "9", "-1"]),
    ]

    def test_states_by_name_and_number(self):
        L.stage_sample_switch(BUILD, SOURCE)
        for what, local, peer, names, numbers in self.CASES:
            with self.subTest(what):
                lab = L.Lab(BUILD, SOURCE)
                self.addCleanup(lab.close)
                conf = os.path.join(lab.dir, "switch.conf")
                with open("/tmp/switch/switch.conf") as src, \
                        open(conf, "w") as dst:
                    dst.write(src.read() + "\nlocal-supervisor %s\n"
                              "peer-supervisor %s\n" % (local, peer))
                lab.switch_conf = conf
                lab.start_snmpd()
                lab.start_agent()
                shown = supervisor_as_shown(lab)
                self.assertEqual(shown, (names, numbers))
                self.assertEqual(shown, supervisor_of_swmgmt(lab))
                # Raw, without the MIB: the states' INTEGERs.
                self.assertEqual(dict(ask(lab, "snmpget", [SUP + (n, 0) for n
                                                           in (1, 2, 3)])),
                                 {SUP + (n, 0): (SUP_KINDS[n - 1], int(v))
                                  for n, v in enumerate(numbers, 1)})
                self.assertEqual(lab.close(), [0, 0])


class Lifecycle(unittest.TestCase):
    """The master's restart, the subagent's SIGTERM, and where Net-SNMP
    writes."""

    def setUp(self):
        if FORM == L.MODULE:
            self.skipTest("the subagent's own life: the module has no "
                          "master to lose nor a process of its own")

    def test_restart_sigterm_and_files(self):
        watched = ["/var/lib/snmp", "/var/net-snmp", os.path.expanduser("~/.snmp")]
        before = {d: self.listing(d) for d in watched}
        L.stage_sample_switch(BUILD, SOURCE)
        lab = L.Lab(BUILD, SOURCE, form=FORM)
        try:
            lab.start_snmpd()
            lab.start_agent()
            self.assertEqual(os.stat(lab.socket).st_mode & 0o777, 0o600)
            model = full_model(lab)
            self.assertEqual(dict(walk(lab, "snmpbulkwalk", E)), model)

            # The master goes and comes back: the subagent, pinging every
            # second, registers again (within 2 s on a quiet machine; the
            # wait allows fifteen times that).  Its counters went on
            # counting: no discontinuity since the master started.
            self.assertEqual(lab.stop("snmpd"), 0)
            lab.start_snmpd()
            lab.wait_for_agent(wait=30)
            model[DISCONTINUITY] = ("Timeticks", "(0) 0:00:00.00")
            self.assertEqual(dict(walk(lab, "snmpbulkwalk", E, v3=True)), model)

            # SIGTERM: the subagent exits 0 within the lab's wait (not
            # killed after it, checked below).
            self.assertEqual(lab.stop("agent"), 0)
            self.assertEqual(walk(lab, "snmpwalk", E), [])
        finally:
            statuses = lab.close()
        self.assertEqual([s for s in statuses if s is not None], [0])
        self.assertFalse(any(k for _, _, k in lab.stopped), lab.stopped)
        self.assertTrue(os.listdir(lab.persist_dir))
        self.assertEqual({d: self.listing(d) for d in watched}, before)

    def test_counter_discontinuity_time(self):
        # coreCounterDiscontinuityTime: the master's sysUpTime when the
        # subagent started counting; later at its next start, when the
        # counters are 0 again; 0 once the master restarts while the
        # subagent goes on counting.
        L.stage_sample_switch(BUILD, SOURCE)
        lab = L.Lab(BUILD, SOURCE, form=FORM)
        try:
            lab.start_snmpd()
            before = ticks(lab, SYS_UPTIME)
            lab.start_agent()
            first = ticks(lab, DISCONTINUITY)
            self.assertTrue(before <= first <= ticks(lab, SYS_UPTIME),
                            (before, first))
            archive = os.path.join(SAMPLE_CORE_DIR,
                                   "core_0x102_zone_log.9901.tar.gz")
            staged = os.path.join(lab.dir, "staged")
            with open(staged, "wb") as f:
                f.write(b"z" * 100)
            os.rename(staged, archive)
            deadline = time.monotonic() + 10
            while (ticks(lab, ARCHIVES_CREATED) != 1 and
                   time.monotonic() < deadline):
                time.sleep(0.05)
            self.assertEqual(ticks(lab, ARCHIVES_CREATED), 1)

            self.assertEqual(lab.stop("agent"), 0)
            before = ticks(lab, SYS_UPTIME)
            lab.start_agent()
            again = ticks(lab, DISCONTINUITY)
            self.assertTrue(first < before <= again <= ticks(lab, SYS_UPTIME),
                            (first, before, again))
            self.assertEqual(ticks(lab, ARCHIVES_CREATED), 0)

            os.remove(archive)
            self.assertEqual(lab.stop("snmpd"), 0)
            lab.start_snmpd()
            lab.wait_for_agent(wait=15)
            self.assertEqual(ticks(lab, DISCONTINUITY), 0)
        finally:
            statuses = lab.close()
        self.assertEqual(statuses, [0, 0])
        self.assertFalse(any(k for _, _, k in lab.stopped), lab.stopped)

    @staticmethod
    def listing(d):
        if not os.path.isdir(d):
            return None
        return sorted((n, os.stat(os.path.join(d, n)).st_mtime_ns)
                      for n in os.listdir(d))


def main():
    global BUILD, SOURCE, FORM
    BUILD, args, rest = L.test_arguments("--form")
    SOURCE = "."
    FORM = args.form
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
