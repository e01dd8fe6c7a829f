#!/usr/bin/env python3
"""The subagent's core table on core directories of the test's own: hostile
archive names served whole and equal to swmgmt --json cores row for row,
each row's path its own; archives coming and going while a manager walks;
a core directory unreadable for a moment.  Runs inside scripts/netns.sh.

    core_table_test.py --build BUILD --source SOURCE [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import agentx_test as A  # noqa: E402
import snmp_lab as L  # noqa: E402

CORES = A.CORES
CORE_ENTRY = A.CORE_ENTRY
BASE_TIME = 1_790_000_000
EACCES_CODE = 0x801E000D


def archive_time(pid):
    # Every archive's time follows from its pid, so that a row's columns
    # can be checked against each other whichever archive they came from.
    return BASE_TIME + 60 * pid


def utc(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def place(directory, name, seconds):
    """Lays an archive down whole: written under a name no reading takes,
    its time set, then renamed into place."""
    tmp = os.path.join(directory, b".placing")
    with open(tmp, "wb"):
        pass
    os.utime(tmp, (seconds, seconds))
    os.rename(tmp, os.path.join(directory, name))


def rows_of_walk(got):
    """{index: {column: value}} of a coreTable walk."""
    rows = {}
    for oid, value in got:
        column, index = oid[len(CORE_ENTRY)], oid[len(CORE_ENTRY) + 1:]
        rows.setdefault(index, {})[column] = value
    return rows


def swmgmt_passed_over(lab):
    """How many archives swmgmt cores says the walk passed over (0 when it
    says none)."""
    doc = lab.swmgmt("cores")
    counts = [int(m.group(1)) for m in (
        re.match(r"cores: the walk passed over (\d+) archives? of ", w)
        for w in doc["warnings"]) if m]
    assert len(counts) <= 1, doc["warnings"]
    return counts[0] if counts else 0


def split_index(index):
    entity, length = index[0], index[1]
    name = bytes(index[2:2 + length])
    pid, tie = index[2 + length:]
    return entity, name, pid, tie


class CoreDirectoryLab(unittest.TestCase):
    """A lab whose switch's core directory is the test's own (modules 1 to
    16 at entity indexes 22 to 37)."""

    def start(self, archives, prefix=(), settings=""):
        self.lab = L.Lab(A.BUILD, A.SOURCE, form=A.FORM)
        self.addCleanup(self.lab.close)
        self.lab.start_snmpd()
        self.cores = os.path.join(self.lab.dir, "cores")
        os.mkdir(self.cores)
        for name, seconds in archives:
            place(self.cores.encode(), name, seconds)
        conf = os.path.join(self.lab.dir, "switch.conf")
        with open(conf, "w") as f:
            f.write("directory 6 %s\nentity-map 22 16\nvdc-id 1\n%s" %
                    (self.cores, settings))
        self.lab.switch_conf = conf
        self.lab.start_agent(prefix=prefix)

    def tearDown(self):
        if hasattr(self, "lab"):
            self.assertEqual(self.lab.close(), [0, 0])

    def table(self):
        return rows_of_walk(A.walk(self.lab, "snmpbulkwalk", CORE_ENTRY))

    def status(self):
        got = dict(A.ask(self.lab, "snmpget", [CORES + (1, 0), CORES + (2, 0),
                                               CORES + (4, 0)]))
        return tuple(got[CORES + (n, 0)][1] for n in (1, 2, 4))


class HostileNames(CoreDirectoryLab):
    # (archive name, module, process name, pid): every name the library
    # hands out, and some it must not take for another's.
    ARCHIVES = [
        (b"core_0x102_zone_log.2201.tar.gz", 1, b"zone", 2201),
        (b"core_0x0102_zone_log.2201.tar.gz", 1, b"zone", 2201),  # twin
        (b"core_0x102_bad\xff\xfe_log.5.tar.gz", 1, b"bad\xff\xfe", 5),
        (b"core_0x102_esc\x1b[1m_log.6.tar.gz", 1, b"esc\x1b[1m", 6),
        (b"core_0x502_my proc_log.7.tar.gz", 5, b"my proc", 7),
        ("core_0x202_zoné_log.8.tar.gz".encode(), 2, "zoné".encode(), 8),
        ("core_0x202_überwacher_log.9.tar.gz".encode(), 2,
         "überwacher".encode(), 9),
        (b"core_0x102__log.119.tar.gz", 1, b"", 119),
        (b"core_0x102_back\\slash_log.10.tar.gz", 1, b"back\\slash", 10),
        (b"core_0x202_" + b"p" * 99 + b"_log.11.tar.gz", 2, b"p" * 99, 11),
        (b"core_0x0202_zone_log.77.tar.gz", 2, b"zone", 77),
        (b"core_0xa02_zone_log.78.tar.gz", 10, b"zone", 78),
        (b"core_0x202_fspf_log.1377.tar.gz", 2, b"fspf", 1377),
        (b"core_0x202_fspf_log.1140.tar.gz", 2, b"fspf", 1140),
    ]
    # No row: modules 0 and 17 have no entity index (not counted as passed
    # over); process names of 100 and 150 bytes the walk cannot key (passed
    # over).
    NO_ROW = [
        (b"core_0x2_fspf_log.114.tar.gz", 114),
        (b"core_0x1102_fspf_log.115.tar.gz", 115),
        (b"core_0x202_" + b"q" * 100 + b"_log.12.tar.gz", 12),
        (b"core_0x102_" + b"r" * 150 + b"_log.13.tar.gz", 13),
    ]
    PASSED_OVER = 2
    # coreProcessText of the names that show differently from their bytes.
    TEXTS = {
        b"bad\xff\xfe": "bad\\xff\\xfe",
        b"esc\x1b[1m": "esc\\x1b[1m",
        b"back\\slash": "back\\\\slash",
    }

    def setUp(self):
        # The twins differ in time, so that the exact lookup tells them
        # apart.
        self.start([(name, archive_time(pid) + n)
                    for n, (name, _, _, pid) in enumerate(self.ARCHIVES)] +
                   [(name, archive_time(pid)) for name, pid in self.NO_ROW])

    def test_every_name_served_and_equal_to_swmgmt(self):
        rows = self.table()
        self.assertEqual(len(rows), len(self.ARCHIVES))
        # Every archive is one row, under its own index, with its own
        # path; the twins take tie-breaks 1 and 2 in their names' order.
        times = {name: archive_time(pid) + n
                 for n, (name, _, _, pid) in enumerate(self.ARCHIVES)}
        expected = {}
        for name, module, process, pid in self.ARCHIVES:
            tie = 2 if name == b"core_0x102_zone_log.2201.tar.gz" else 1
            expected[(21 + module, process, pid, tie)] = (module, name)
        got = {split_index(index): cells for index, cells in rows.items()}
        self.assertEqual(set(got), set(expected))
        for key, (module, name) in expected.items():
            with self.subTest(archive=name):
                cells = got[key]
                self.assertEqual(cells[4], ("u", module))
                self.assertEqual(cells[5], ("i", key[2]))
                self.assertEqual(cells[6], ("s", A.date_and_time(
                    utc(times[name]))))
                self.assertEqual(cells[7], (
                    "s", self.cores.encode() + b"/" + name))
                text = (self.TEXTS[key[1]] if key[1] in self.TEXTS
                        else key[1].decode())
                self.assertEqual(cells[8], ("s", text.encode()))
        # swmgmt --json cores, row for row: its rows hold the same values
        # (its process names as valid UTF-8, one U+FFFD per invalid byte).
        want = sorted(
            (r["entity_index"], r["process"], r["pid"], r["instance"],
             r["module"], r["taken"], r["path"])
            for r in L.rows_of(self.lab.swmgmt("cores")))
        mine = sorted(
            (e, process.decode(errors="replace"), pid, c[3][1], c[4][1],
             utc(times[os.path.basename(c[7][1])]),
             c[7][1].decode(errors="replace"))
            for (e, process, pid, tie), c in got.items())
        self.assertEqual(mine, want)
        # The readable text is swmgmt's table text of the name.
        for process, text in self.TEXTS.items():
            pid = next(p for _, _, n, p in self.ARCHIVES if n == process)
            r = subprocess.run(
                [os.path.join(A.BUILD, "tools/swmgmt/swmgmt"), "--switch",
                 self.lab.switch_conf, "--no-legend", "cores", "--pid",
                 str(pid)], capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"  " + text.encode() + b"  ", r.stdout)
        # The long names passed over, told by the status.
        self.assertEqual(self.status(), (4, 0, self.PASSED_OVER))
        # GET answers every cell the walk shows, all in one request.
        cells = {CORE_ENTRY + (column,) + index: value
                 for index, row in rows.items() for column, value in row.items()}
        self.assertEqual(dict(A.ask(self.lab, "snmpget", sorted(cells),
                                    batch=60)), cells)

    def test_passed_over_counted_alike_by_both(self):
        # swmgmt's warning counts what corePassedOver counts, by one rule.
        self.assertEqual((swmgmt_passed_over(self.lab), self.status()[2]),
                         (self.PASSED_OVER, self.PASSED_OVER))

    def test_an_index_keeps_naming_its_archive(self):
        before = self.table()
        # An archive that orders before the others of its process comes,
        # and the twin that held tie-break 1 goes: every other row keeps
        # its index and its values.
        place(self.cores.encode(), b"core_0x202_fspf_log.3.tar.gz",
              archive_time(3))
        os.remove(os.path.join(self.cores.encode(),
                               b"core_0x0102_zone_log.2201.tar.gz"))
        after = self.table()
        gone = A.core_index(22, b"zone", 2201, 1)
        came = A.core_index(23, b"fspf", 3, 1)
        self.assertEqual(set(after), set(before) - {gone} | {came})
        for index in set(before) - {gone}:
            b, a = dict(before[index]), dict(after[index])
            # Only the place among the process's archives moves.
            b.pop(3), a.pop(3)
            self.assertEqual(a, b, split_index(index))
        self.assertEqual(after[A.core_index(23, b"fspf", 1140, 1)][3], ("u", 2))


class SharedKeys(CoreDirectoryLab):
    """Rows that share an index's entity, process and pid: twins of one
    time, which no path tells apart, and a name only the walk reads (its
    pid "300x", 300 to the library) beside the archive that is exactly
    module 1, fspf, 300, at another time and at the same time.  A row's
    path is its own archive's or none, never the other's."""

    T = BASE_TIME
    ARCHIVES = [
        (b"core_0x102_zone_log.2201.tar.gz", T),
        (b"core_0x0102_zone_log.2201.tar.gz", T),
        (b"core_0x102_fspf_log.300.tar.gz", T + 600),
        (b"core_0x102_fspf_log.300x.tar.gz", T + 660),
        (b"core_0x202_fspf_log.400.tar.gz", T + 1200),
        (b"core_0x202_fspf_log.400x.tar.gz", T + 1200),
    ]

    def setUp(self):
        self.start(self.ARCHIVES)

    def test_no_row_takes_another_archives_path(self):
        got = {}
        for index, cells in self.table().items():
            entity, process, pid, _ = split_index(index)
            got.setdefault((entity, process, pid), []).append(
                (cells[6][1], cells[7][1]))
        path = lambda name: self.cores.encode() + b"/" + name  # noqa: E731
        at = lambda t: A.date_and_time(utc(t))  # noqa: E731
        self.assertEqual(sorted(got[(22, b"zone", 2201)]),
                         [(at(self.T), b"")] * 2)
        self.assertEqual(sorted(got[(22, b"fspf", 300)]),
                         sorted([(at(self.T + 600),
                                  path(b"core_0x102_fspf_log.300.tar.gz")),
                                 (at(self.T + 660), b"")]))
        self.assertEqual(sorted(got[(23, b"fspf", 400)]),
                         [(at(self.T + 1200), b"")] * 2)
        self.assertEqual(len(got), 3)
        self.assertEqual(self.status(), (1, 0, 0))


class Unstatable(CoreDirectoryLab):
    """An archive that is gone (a dangling link): the library's walk passes
    it over, and the status counts it, as swmgmt's warning does."""

    def setUp(self):
        self.start([(b"core_0x102_zone_log.%d.tar.gz" % pid, archive_time(pid))
                    for pid in (1, 2, 5)])
        os.symlink("no-such-target", os.path.join(
            self.cores, "core_0x102_zone_log.3.tar.gz"))

    def test_status_tells_the_archive_without_a_row(self):
        rows = {split_index(i)[2] for i in self.table()}
        self.assertEqual(rows, {1, 2, 5})
        self.assertEqual(self.status(), (4, 0, 1))
        self.assertEqual(swmgmt_passed_over(self.lab), 1)
        # The link goes: the whole directory, ok.
        os.remove(os.path.join(self.cores, "core_0x102_zone_log.3.tar.gz"))
        self.assertEqual({split_index(i)[2] for i in self.table()}, {1, 2, 5})
        self.assertEqual(self.status(), (1, 0, 0))


class StatusFault(CoreDirectoryLab):
    """An archive whose status the platform cannot give (the simulated
    switch's status fault: an I/O error): the walk stops there, and the
    status is callFailed with its code and the rows before it, as swmgmt
    keeps them, never a table that looks whole."""

    EIO_CODE = 0x801E0005

    def setUp(self):
        self.start([(b"core_0x102_zone_log.%d.tar.gz" % pid, archive_time(pid))
                    for pid in (1, 2, 3, 5)],
                   settings="stat-fault 0x%X zone_log.3.\n" % self.EIO_CODE)

    def test_the_walk_stops_at_the_failure(self):
        self.assertEqual({split_index(i)[2] for i in self.table()}, {1, 2})
        self.assertEqual(self.status(), (3, self.EIO_CODE, 0))
        doc = self.lab.swmgmt("cores")
        self.assertEqual([row["pid"] for row in doc["rows"]], [1, 2])
        self.assertTrue(any("ERRNO_EIO" in w for w in doc["warnings"]),
                        doc["warnings"])


class Churn(CoreDirectoryLab):
    """Archives come and go while a manager walks: every row's columns are
    one archive's, every path its own, every walk ends (within the
    clients' own time-outs)."""

    MODULES = (1, 2, 5)
    PROCESSES = (b"zone", b"fspf", b"snmpd")
    # The walks go on for SECONDS at least, and until the directory has
    # changed under enough of them (met within a second on a quiet
    # machine), for LIMIT at most.
    SECONDS = 6.0
    LIMIT = 60.0

    def name(self, pid):
        module = self.MODULES[pid % 3]
        process = self.PROCESSES[pid // 3 % 3]
        return b"core_0x%d02_%s_log.%d.tar.gz" % (module, process, pid)

    def setUp(self):
        self.start([(self.name(pid), archive_time(pid)) for pid in range(20)])

    def churn(self, stop, placed):
        """Places archives 20, 21, ... keeping the last 25, until stop;
        placed[0] counts those placed so far."""
        pid, present = 20, list(range(20))
        directory = self.cores.encode()
        while not stop.is_set():
            place(directory, self.name(pid), archive_time(pid))
            present.append(pid)
            pid += 1
            placed[0] = pid - 20
            if len(present) > 25:
                os.remove(os.path.join(directory, self.name(present.pop(0))))
            time.sleep(0.01)

    def check_row(self, index, cells):
        entity, name, pid, tie = split_index(index)
        self.assertEqual(tie, 1, index)
        module = entity - 21
        for column, value in cells.items():
            self.assertEqual((column, value), (column, {
                3: value, 4: ("u", module), 5: ("i", pid),
                6: ("s", A.date_and_time(utc(archive_time(pid)))),
                7: value, 8: ("s", name), 11: ("u", 0),
                12: ("s", b"")}[column]), index)
        if 7 in cells and cells[7][1]:
            self.assertEqual(cells[7][1], self.cores.encode() + b"/" +
                             b"core_0x%d02_%s_log.%d.tar.gz" % (module, name, pid))

    def test_walks_while_archives_change(self):
        stop, placed = threading.Event(), [0]
        churner = threading.Thread(target=self.churn, args=(stop, placed))
        churner.start()
        walks = statuses = 0
        seen = set()

        def enough():
            # The directory changed under many walks.
            return placed[0] > 50 and len(seen) > 40 and walks >= 3
        try:
            started = time.monotonic()
            while (time.monotonic() < started + self.SECONDS or
                   not enough()) and time.monotonic() < started + self.LIMIT:
                rows = self.table()
                walks += 1
                for index, cells in rows.items():
                    self.check_row(index, cells)
                # All columns of a few rows in one request: one archive's.
                some = sorted(rows)[:8]
                asked = [CORE_ENTRY + (c,) + i for i in some for c in range(3, 9)]
                answered = {}
                for oid, value in A.ask(self.lab, "snmpget", asked, batch=48):
                    if value[0] != "noSuchInstance":
                        answered.setdefault(oid[len(CORE_ENTRY) + 1:], {})[
                            oid[len(CORE_ENTRY)]] = value
                for index, cells in answered.items():
                    self.assertEqual(len(cells), 6, index)
                    self.check_row(index, cells)
                seen.update(rows)
                status = self.status()
                self.assertIn(status[0], (1, 5), status)
                statuses += 1
        finally:
            stop.set()
            churner.join()
        self.assertTrue(enough(), (placed, len(seen), walks))
        # Settled again: the table is the directory, status ok.
        model, rows = A.core_model(self.lab)
        self.assertEqual(len(rows), 25)
        self.assertEqual(dict(A.walk(self.lab, "snmpbulkwalk", CORE_ENTRY)),
                         model)
        self.assertEqual(self.status(), (1, 0, 0))


class CrashLoop(CoreDirectoryLab):
    """A process in a crash loop, 50 archives in ten minutes, beside others
    that are not: coreProcessTable shows it looping with the right count,
    bytes and times, as swmgmt's cores --group does."""

    def setUp(self):
        self.start([])
        directory = self.cores.encode()
        archives = [(b"core_0x102_fcdomain_log.%d.tar.gz" % (1000 + i),
                     BASE_TIME + 12 * i, 1500) for i in range(50)]
        archives += [(b"core_0x202_zone_log.%d.tar.gz" % (2000 + i),
                      BASE_TIME + 150 * i, 10) for i in range(5)]
        for name, seconds, size in archives:
            tmp = os.path.join(directory, b".placing")
            with open(tmp, "wb") as f:
                f.write(b"x" * size)
            os.utime(tmp, (seconds, seconds))
            os.rename(tmp, os.path.join(directory, name))

    def test_the_looping_process_is_told(self):
        got = dict(A.walk(self.lab, "snmpbulkwalk", A.CORE_PROCESS_ENTRY))
        fcdomain = (22, 8) + tuple(b"fcdomain")
        zone = (23, 4) + tuple(b"zone")
        # Known from the archives laid: 50 of 1,500 bytes 12 s apart; five
        # of zone spanning exactly ten minutes, which is not less than the
        # window.
        want = {}
        want.update(A.process_cells(22, b"fcdomain", 1, 50, 50 * 1500,
                                    utc(BASE_TIME), utc(BASE_TIME + 588),
                                    True))
        want.update(A.process_cells(23, b"zone", 2, 5, 50, utc(BASE_TIME),
                                    utc(BASE_TIME + 600), False))
        self.assertEqual(got, want)
        self.assertEqual(got[A.CORE_PROCESS_ENTRY + (9,) + fcdomain],
                         ("i", 1))
        self.assertEqual(got[A.CORE_PROCESS_ENTRY + (5,) + zone], ("u", 5))
        # swmgmt --json cores --group says the same.
        self.assertEqual(A.process_model(self.lab)[0], got)
        # coreTable's index columns, between its columns, answer nothing;
        # a GETNEXT from the last column before them lands on
        # coreArchiveSize.
        row = A.core_index(22, b"fcdomain", 1000)
        for column in (9, 10):
            (_, value), = A.ask(self.lab, "snmpget",
                                [CORE_ENTRY + (column,) + row])
            self.assertEqual(value[0], "noSuchObject", column)
        (oid, value), = A.ask(self.lab, "snmpgetnext",
                              [CORE_ENTRY + (8,) + (0xFFFFFFFF,)])
        self.assertEqual(oid[:len(CORE_ENTRY) + 1], CORE_ENTRY + (11,))
        self.assertEqual(value, ("u", 2))  # 1,500 bytes
        # coreTotalSize is the archives' bytes, in KiB rounded up.
        total = dict(A.ask(self.lab, "snmpget", [CORES + (11, 0)]))
        self.assertEqual(total[CORES + (11, 0)], ("u", A.kib(75050)))


class Unreadable(CoreDirectoryLab):
    """The core directory unreadable for a moment, or listed but not
    searched, then gone: the status tells each state as it is, and
    clears."""

    # Without the two capabilities that read any directory, root meets the
    # core directory's permissions as its owner does.
    PREFIX = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"]

    def setUp(self):
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is needed to run the subagent "
                          "without the capabilities that read any directory")
        probe = os.path.join(L.tempfile.mkdtemp(dir="/tmp"), "closed")
        os.mkdir(probe, 0)
        r = subprocess.run(self.PREFIX + ["ls", probe], capture_output=True)
        os.chmod(probe, 0o755)
        if r.returncode == 0:
            self.skipTest("the subagent would still read a directory of mode "
                          "0 (no unprivileged reading here)")
        self.start([(b"core_0x102_zone_log.%d.tar.gz" % pid, archive_time(pid))
                    for pid in (1, 2, 3)], prefix=self.PREFIX)

    def test_transient_eacces_and_a_vanished_directory(self):
        whole = self.table()
        self.assertEqual(len(whole), 3)
        self.assertEqual(self.status(), (1, 0, 0))
        os.chmod(self.cores, 0)
        try:
            self.assertEqual(self.table(), {})
            self.assertEqual(self.status(), (3, EACCES_CODE, 0))
        finally:
            os.chmod(self.cores, 0o755)
        # Readable again: every row and ok at once, its time unchanged.
        self.assertEqual(self.table(), whole)
        self.assertEqual(self.status(), (1, 0, 0))
        # Listed but not searched: every archive's status fails, a failure
        # with no rows, not an empty table.
        os.chmod(self.cores, 0o444)
        try:
            self.assertEqual(self.table(), {})
            self.assertEqual(self.status(), (3, EACCES_CODE, 0))
        finally:
            os.chmod(self.cores, 0o755)
        self.assertEqual(self.table(), whole)
        self.assertEqual(self.status(), (1, 0, 0))
        # Unreadable, then gone: no core directory, code 0.
        os.chmod(self.cores, 0)
        self.assertEqual(self.status()[0], 3)
        os.rename(self.cores, self.cores + ".away")
        os.chmod(self.cores + ".away", 0o755)
        self.assertEqual(self.table(), {})
        self.assertEqual(self.status(), (2, 0, 0))
        os.rename(self.cores + ".away", self.cores)
        self.assertEqual(self.table(), whole)
        self.assertEqual(self.status(), (1, 0, 0))


def main():
    A.BUILD, args, rest = L.test_arguments("--form")
    A.SOURCE = "."
    A.FORM = args.form
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
