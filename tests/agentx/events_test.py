"""The subagent's notifications received by Debian's snmptrapd (label
events): the private snmpd sends each to the receiver over v2c, over SNMPv3
and as a v2c inform (informsink, which snmptrapd acknowledges), and every
value is compared with swmgmt --json on the same switch; the subagent's
syslog messages (--syslog) received by Debian's rsyslogd carry the same
values.  The switch is described with reread-on-change, so that its
supervisors and directories change while the subagent runs.  Runs inside
scripts/netns.sh (a fresh network namespace and the sandbox).

    events_test.py --build BUILD --source SOURCE --rsyslogd PROGRAM
"""

import contextlib
import ctypes
import re
import datetime
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import event_receivers as S  # noqa: E402
import snmp_lab as L  # noqa: E402
import trap_receiver as R  # noqa: E402

BUILD = SOURCE = RSYSLOGD = None

CORES = "/tmp/switch/cores"
FABRIC_FILE = "/mnt/pss/fabric_copy_r_s_status"
LOCAL_FILE = "/tmp/cfg_status.log_1"  # the sample's VDC 1
LIMIT = 3  # --notify-limit
POLL = 1  # --poll-interval
# How long a notification may take to reach snmptrapd: the subagent's poll,
# an archive's 0.3 s settle time, snmpd and snmptrapd, under 2 s on a quiet
# machine; ten times that.
NOTIFIED = 10 * (POLL + 1.0)
# The crash-loop limit's window, the subagent's fixed minute.
MINUTE = 60
# The sample switch's description, read again when it changes.
LIVE = "/tmp/switch/live.conf"

N = R.NOTIFICATIONS
CREATED, REMOVED, FABRIC, SUMMARY = N + ".1", N + ".2", N + ".3", N + ".5"
SUPERVISOR = N + ".4"
CORE_ENTRY = "." + L.ENTERPRISE + ".1.2.3.1."
FABRIC_OBJ = "." + L.ENTERPRISE + ".1.3."
SUP_OBJ = "." + L.ENTERPRISE + ".1.1."
INFORM = "SNMP v2c, community " + R.INFORM_COMMUNITY
SECURITY = ("SNMP v2c, community " + R.TRAP_COMMUNITY,
            "SNMP v3, user " + R.TRAP_USER, INFORM)


def sink_of(n):
    for s in SECURITY:
        if s in n.security:
            return s
    raise AssertionError("from no sink of ours: %r" % n)


def write_slowly(path, pieces=6, pause=0.15):
    """Writes an archive in pieces, pausing between them, then closes it."""
    with open(path, "wb") as f:
        for i in range(pieces):
            f.write(bytes([i]) * 1500)
            f.flush()
            time.sleep(pause)


def date_and_time_text(shown):
    """A DateAndTime as snmptrapd shows it (2026-12-25,6:41:59.0,+0:0) as
    swmgmt's UTC text."""
    t = datetime.datetime.strptime(shown.split(".")[0].split(": ", 1)[-1],
                                   "%Y-%m-%d,%H:%M:%S")
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def wwn_text(shown):
    return ":".join("%02x" % int(b, 16)
                    for b in shown.split(": ", 1)[-1].split(":"))


def number(shown):
    """A value's number: "Gauge32: 5", "INTEGER: active(5)" or "5"."""
    value = shown.split(": ", 1)[-1].split()[0]
    named = re.fullmatch(r"[A-Za-z][\w-]*\((-?\d+)\)", value)
    return int(named.group(1) if named else value)


def text(shown):
    return shown.split(": ", 1)[-1]


class Events(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        L.stage_sample_switch(BUILD, SOURCE)
        with open("/tmp/switch/switch.conf") as f:
            cls.sample = f.read()
        with open(LIVE, "w") as f:
            f.write(cls.sample + "reread-on-change\n")
        cls.lab = L.Lab(BUILD, SOURCE, switch_conf=LIVE)
        cls.rx = R.TrapReceiver(cls.lab)
        cls.lab.snmpd_extra = R.sink_lines(cls.rx.port, informs=True)
        cls.lab._write_snmpd_conf()
        cls.rsyslog = S.Rsyslog(RSYSLOGD, os.path.join(cls.lab.dir, "rsyslog"))
        cls.rx.start()
        cls.lab.start_snmpd()
        cls.lab.start_agent(["--notify-limit", str(LIMIT), "--poll-interval",
                             str(POLL), "--syslog=udp:127.0.0.1:%d" %
                             cls.rsyslog.port])

    @classmethod
    def tearDownClass(cls):
        statuses = cls.lab.close() + [cls.rx.stop(),
                                      cls.rsyslog.daemon.stop()]
        assert statuses == [0, 0, 0, 0], (statuses, cls.lab.stopped)

    def change_switch(self, extra):
        """The sample's description with extra lines after it (the later
        setting wins), renamed into place."""
        staged = LIVE + ".next"
        with open(staged, "w") as f:
            f.write(self.sample + "reread-on-change\n" + extra)
        os.rename(staged, LIVE)

    def syslog(self, event, match=lambda m: True, wanted=1):
        """The subagent's syslog messages of event that match, once there
        are wanted of them (or a few seconds went), and a moment later."""
        deadline = time.monotonic() + S.EVENT_WAIT
        while True:
            found = [m for m in self.rsyslog.messages(0, timeout=0)
                     if m["event"] == event and match(m)]
            if len(found) >= wanted or time.monotonic() > deadline:
                return found
            time.sleep(0.1)

    def of(self, trap, match):
        return [n for n in self.rx.notifications()
                if n.trap.endswith(trap) and match(n)]

    def expect_once(self, trap, match, within=NOTIFIED):
        """Waits up to within seconds for one notification per sink that
        matches, then a second more to see that no other comes."""
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            if len(self.of(trap, match)) >= len(SECURITY):
                break
            time.sleep(0.05)
        time.sleep(1.0)
        found = self.of(trap, match)
        self.assertEqual(sorted(sink_of(n) for n in found), sorted(SECURITY),
                         found)
        # The informsink's came as an inform, which snmptrapd answered (an
        # inform left unanswered is sent again, and would show twice).
        for n in found:
            self.assertEqual(n.security.startswith("INFORM"),
                             sink_of(n) == INFORM, n)
        return found

    def core_row(self, path):
        """The archive's row as cores gives it, but its type (a column of
        cores, not a field of the events): a regular file."""
        rows = [r for r in L.rows_of(self.lab.swmgmt("cores")) if r["path"] == path]
        self.assertEqual(len(rows), 1, rows)
        self.assertEqual(rows[0].pop("type"), "file")
        return rows[0]

    def check_archive(self, n, row, size=None):
        index = n.name(CORE_ENTRY + "4.").split(".")[len(CORE_ENTRY.split(".")):]
        entity, name_len = int(index[0]), int(index[1])
        process = bytes(int(b) for b in index[2:2 + name_len]).decode()
        self.assertEqual((entity, process, int(index[2 + name_len])),
                         (row["entity_index"], row["process"], row["pid"]))
        self.assertEqual(number(n.value(CORE_ENTRY + "4.")), row["module"])
        self.assertEqual(text(n.value(CORE_ENTRY + "8.")), row["process"])
        self.assertEqual(number(n.value(CORE_ENTRY + "5.")), row["pid"])
        self.assertEqual(text(n.value(CORE_ENTRY + "7.")), row["path"])
        if size is not None:
            self.assertEqual(number(n.value("." + L.ENTERPRISE + ".1.2.10.0")),
                             (size + 1023) // 1024)
            self.assertEqual(date_and_time_text(n.value(CORE_ENTRY + "6.")),
                             row["taken"])
            self.assertEqual(number(n.value(CORE_ENTRY + "3.")),
                             row["instance"])

    def check_message(self, message, values):
        """A syslog message holds exactly the values (and its event), as
        text; a null value is left out."""
        expected = {k: str(v) for k, v in values.items() if v is not None}
        self.assertEqual({k: v for k, v in message.items() if k != "event"},
                         expected, message)

    def test_1_archive_created_once_then_removed(self):
        # Nothing that was there at the start was notified.
        time.sleep(0.5)
        self.assertEqual(self.of(CREATED, lambda n: True), [])
        self.assertEqual(self.syslog("core-created", wanted=0), [])
        path = CORES + "/core_0x202_fspf_log.4242.tar.gz"
        write_slowly(path)
        row = self.core_row(path)
        for n in self.expect_once(CREATED, lambda n: path in str(n.varbinds)):
            self.check_archive(n, row, os.stat(path).st_size)
        # One syslog message as swmgmt watch --syslog sends it: the row as
        # cores names it, the size and sha256sum's digest.
        of_path = lambda m: m["path"] == path  # noqa: E731
        created = self.syslog("core-created", of_path)
        self.assertEqual(len(created), 1, created)
        self.check_message(created[0], dict(
            row, size=os.stat(path).st_size, sha256=S.sha256sum(path)))
        os.unlink(path)
        for n in self.expect_once(REMOVED, lambda n: path in str(n.varbinds)):
            self.check_archive(n, row)
        removed = self.syslog("core-removed", of_path)
        self.assertEqual(len(removed), 1, removed)
        # The row the archive had, but no size: the file is gone.
        self.check_message(removed[0], {k: v for k, v in row.items()
                                        if k != "size"})

    def test_2_archive_renamed_into_place(self):
        staged = CORES + "/.staging"
        path = CORES + "/core_0x502_vsan_mgr_log.8123.tar.gz"
        write_slowly(staged, pieces=2)
        os.rename(staged, path)
        row = self.core_row(path)
        for n in self.expect_once(CREATED, lambda n: path in str(n.varbinds)):
            self.check_archive(n, row, os.stat(path).st_size)

    def test_3_fabric_copy_with_three_failures(self):
        # This switch's own copy failed: the local status file changed is
        # walked, and its failure is not counted (the sample's one other
        # failed copy is).
        with open(LOCAL_FILE, "rb") as f:
            local_status = f.read()

        def put_back():
            with open(LOCAL_FILE, "wb") as f:
                f.write(local_status)
        self.addCleanup(put_back)
        with open(LOCAL_FILE, "w") as f:
            f.write("failure: startup-config write failed\n")
        failed_count = lambda k: lambda n: number(  # noqa: E731
            n.value(FABRIC_OBJ + "4.0")) == k
        self.expect_once(FABRIC, failed_count(1))
        self.assertEqual(len(self.of(FABRIC, lambda n: True)), len(SECURITY))
        # Two failed copies with reason codes, one with a result code alone.
        description = os.path.join(self.lab.dir, "fabric.txt")
        with open(description, "w") as f:
            f.write("20:00:00:0d:ec:10:41:52 10.20.0.52 0 0 0 -\n"
                    "20:00:00:0d:ec:10:22:05 10.20.0.5 3 0x801E001C 0 \"no space\"\n"
                    "20:00:00:0d:ec:10:31:3c fd00:20::3c 0 0x801E0005 0 -\n"
                    "20:00:00:0d:ec:10:22:17 10.20.0.23 4 0 0 \"timed out\"\n")
        subprocess.run([os.path.join(BUILD, "tools/write-fabric-status/write-fabric-status"),
                        description, FABRIC_FILE], check=True)
        found = self.expect_once(FABRIC, failed_count(3))
        rows = L.rows_of(self.lab.swmgmt("fabric-status", "--local-wwn",
                                         L.LOCAL_WWN))
        failed = [r for r in rows if not r["local"] and r["valid"] and
                  (r["reason_code"] != 0 or r["syserr"]["number"] != 0)]
        self.assertEqual(len(failed), 3, rows)
        self.assertNotEqual([r for r in rows if r["local"]][0]["syserr"]
                            ["number"], 0, rows)
        self.assertEqual(number(self.lab.client(
            "snmpget", "-On", FABRIC_OBJ + "4.0", mib=False).stdout), 3)
        mtime = datetime.datetime.fromtimestamp(
            int(os.stat(FABRIC_FILE).st_mtime), datetime.timezone.utc)
        for n in found:
            self.assertEqual(number(n.value(FABRIC_OBJ + "4.0")), 3)
            self.assertEqual(wwn_text(n.value(FABRIC_OBJ + "5.0")),
                             failed[0]["wwn"])
            self.assertEqual(date_and_time_text(n.value(FABRIC_OBJ + "6.0")),
                             mtime.strftime("%Y-%m-%dT%H:%M:%SZ"))
        messages = self.syslog("fabric-copy-failed",
                               lambda m: m["failed"] == "3")
        self.assertEqual(len(messages), 1, messages)
        self.check_message(messages[0], {
            "failed": 3, "first_failed_wwn": failed[0]["wwn"],
            "file_time": mtime.strftime("%Y-%m-%dT%H:%M:%SZ")})

    def test_4_master_restart_between_drops(self):
        first = CORES + "/core_0x102_zone_log.6001.tar.gz"
        second = CORES + "/core_0x102_zone_log.6002.tar.gz"
        write_slowly(first, pieces=2)
        self.expect_once(CREATED, lambda n: first in str(n.varbinds))
        self.assertEqual(self.lab.stop("snmpd"), 0)
        write_slowly(second, pieces=2)
        # Told complete while the master is away: its syslog message, which
        # needs no master, has come.
        self.assertEqual(len(self.syslog("core-created",
                                         lambda m: m["path"] == second)), 1)
        self.lab.start_snmpd()
        self.lab.wait_for_agent()
        self.expect_once(CREATED, lambda n: second in str(n.varbinds))
        self.assertEqual(len(self.of(CREATED, lambda n: first in str(n.varbinds))),
                         len(SECURITY))
        second_row = self.core_row(second)
        for n in self.of(CREATED, lambda n: second in str(n.varbinds)):
            self.check_archive(n, second_row, os.stat(second).st_size)

    def counters(self):
        """coreArchivesCreated and coreNotificationsSuppressed."""
        r = self.lab.client("snmpget", "-On", "." + L.ENTERPRISE + ".1.2.5.0",
                            "." + L.ENTERPRISE + ".1.2.7.0", mib=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [int(line.split()[-1]) for line in r.stdout.splitlines()]

    def test_5_crash_loop_limited(self):
        # 200 archives of one process: LIMIT notifications, then, at the end
        # of the minute, one summary of the rest.  They are written while
        # the subagent is stopped, so that it finds all 200 at once within
        # one minute however long the writing takes; the limit across polls
        # of one minute is the rate limit's unit test.
        before = self.counters()
        with self.stopped_agent():
            for pid in range(20000, 20200):
                with open(CORES + "/core_0x502_crashy_log.%d.tar.gz" % pid,
                          "wb") as f:
                    f.write(b"c" * 100)
        is_crashy = lambda n: "crashy" in str(n.varbinds)  # noqa: E731
        deadline = time.monotonic() + MINUTE + NOTIFIED
        while (time.monotonic() < deadline and
               len(self.of(SUMMARY, is_crashy)) < len(SECURITY)):
            time.sleep(0.2)
        time.sleep(1.0)
        for sink in SECURITY:
            created = [n for n in self.of(CREATED, is_crashy) if sink_of(n) == sink]
            summaries = [n for n in self.of(SUMMARY, is_crashy)
                         if sink_of(n) == sink]
            self.assertEqual(len(created), LIMIT, created)
            self.assertEqual(len(summaries), 1, summaries)
            self.assertEqual(number(summaries[0].value("." + L.ENTERPRISE + ".1.2.9.0")),
                             200 - LIMIT)
        # Every archive is counted, suppressed or not.
        after = self.counters()
        self.assertEqual([after[0] - before[0], after[1] - before[1]],
                         [200, 200 - LIMIT])

    def test_6_supervisor_switched_over(self):
        # The sample's supervisors (active, redundancy 3, peer standby)
        # switched over: at a later poll, one supStateChanged per sink with
        # the old values and the new, one supervisor-changed line of swmgmt
        # watch and one syslog message, all with the same values.
        was = self.lab.swmgmt("supervisor")
        since = L.rows_of(self.lab.swmgmt("cores", "--since", "2026-12-20"))
        # watch reads the supervisors every 3 s.  The marker below is told
        # a second after it came, in step with watch's first reading; the
        # change made upon it then falls between two readings, not within
        # one (a reading is three exchanges, not one snapshot).
        watch_poll = 3
        watch = S.Watch(BUILD, "--json", "--since", "2026-12-20",
                        "--poll-interval", str(watch_poll), switch=LIVE)
        try:
            # The archives since then listed: watch is set.
            self.assertEqual(
                sorted(e["path"] for e in watch.events(len(since))),
                sorted(r["path"] for r in since))
            # An archive that came since: watch has read the supervisors,
            # which it does before it waits for events.
            marker = CORES + "/core_0x102_marker_log.6100.tar.gz"
            write_slowly(marker, pieces=1, pause=0)
            self.assertEqual(watch.events(1)[0]["path"], marker)
            self.change_switch("local-supervisor 0 2 4 0 6 0x2\n"
                               "peer-supervisor  0 2 4 0 5 0x1\n")
            found = self.expect_once(SUPERVISOR, lambda n: True)
            now = self.lab.swmgmt("supervisor")
            line = watch.events(1)[0]
            self.assertIsNone(watch.next_line(watch_poll + 1.0),
                              "one event only")
        finally:
            self.assertEqual(watch.stop(), 0, watch.stderr)
        values = {"state": 6, "redundancy_mode": 4, "peer_state": 5,
                  "previous_state": 5, "previous_redundancy_mode": 3,
                  "previous_peer_state": 6}
        self.assertEqual(
            {k: now[k] for k in ("state", "redundancy_mode", "peer_state")},
            {k: values[k] for k in ("state", "redundancy_mode", "peer_state")},
            now)
        self.assertEqual(
            {"previous_" + k: was[k]
             for k in ("state", "redundancy_mode", "peer_state")},
            {k: values[k] for k in values if k.startswith("previous_")}, was)
        # supPrevious... and the new values, object by object.
        objects = {"previous_state": "5.0", "state": "1.0",
                   "previous_redundancy_mode": "6.0", "redundancy_mode": "2.0",
                   "previous_peer_state": "7.0", "peer_state": "3.0"}
        for n in found:
            self.assertEqual({k: number(n.value(SUP_OBJ + o))
                              for k, o in objects.items()}, values, n)
        self.assertEqual({k: v for k, v in line.items()
                          if k not in ("event", "time")}, values, line)
        self.assertEqual(line["event"], "supervisor-changed")
        messages = self.syslog("supervisor-changed")
        self.assertEqual(len(messages), 1, messages)
        self.check_message(messages[0], values)

    def uptime_and_change(self):
        """sysUpTime.0 and dirTableLastChange.0, in ticks."""
        r = self.lab.client("snmpget", "-On", L.SYS_UPTIME,
                            "." + L.ENTERPRISE + ".1.1.8.0", mib=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [int(line.split("(")[1].split(")")[0])
                for line in r.stdout.splitlines()]

    def test_7_dir_table_last_change(self):
        # No directory changed yet (the supervisors did).
        start, change = self.uptime_and_change()
        self.assertEqual(change, 0)
        self.change_switch("local-supervisor 0 2 4 0 6 0x2\n"
                           "peer-supervisor  0 2 4 0 5 0x1\n"
                           "directory 5 /bootflash2\n")
        deadline = time.monotonic() + NOTIFIED
        while (self.uptime_and_change()[1] == 0 and
               time.monotonic() < deadline):
            time.sleep(0.1)
        after, change = self.uptime_and_change()
        self.assertTrue(start <= change <= after, (start, change, after))
        r = self.lab.client("snmpget", "-On", "." + L.ENTERPRISE +
                            ".1.1.4.1.2.5", mib=False)
        self.assertIn("/bootflash2", r.stdout)
        # Unchanged since: the same time.
        time.sleep(POLL + 0.5)
        self.assertEqual(self.uptime_and_change()[1], change)

    def test_8_redundancy_mode_alone_changed(self):
        # After test 6 and 7: this supervisor standby, its peer active,
        # redundancy 4.  Only the redundancy mode changes.
        self.change_switch("local-supervisor 0 2 7 0 6 0x2\n"
                           "peer-supervisor  0 2 4 0 5 0x1\n"
                           "directory 5 /bootflash2\n")
        mode = lambda n: number(n.value(SUP_OBJ + "2.0")) == 7  # noqa: E731
        for n in self.expect_once(SUPERVISOR, mode):
            self.assertEqual(number(n.value(SUP_OBJ + "6.0")), 4)
            self.assertEqual([number(n.value(SUP_OBJ + o)) for o in
                              ("5.0", "1.0", "7.0", "3.0")], [6, 6, 5, 5])
        messages = self.syslog("supervisor-changed",
                               lambda m: m["redundancy_mode"] == "7")
        self.assertEqual(len(messages), 1, messages)

    def created_of(self, path):
        return lambda n: n.trap.endswith(CREATED) and path in str(n.varbinds)

    # Each case's archives are of processes of their own: the limit of
    # LIMIT notifications per process per minute stays out of the way.

    def test_9a_archives_linked_in(self):
        # A hard link, and an O_TMPFILE written in the directory and linked
        # in: published whole, never closed under their names.
        outside = os.path.join(self.lab.dir, "written-elsewhere")
        with open(outside, "wb") as f:
            f.write(b"h" * 3000)
        hard = CORES + "/core_0x102_hardlinked_log.6101.tar.gz"
        os.link(outside, hard)
        fd = os.open(CORES, os.O_TMPFILE | os.O_WRONLY, 0o644)
        linked = CORES + "/core_0x202_tmpfile_log.6102.tar.gz"
        try:
            os.write(fd, b"t" * 5000)
            libc = ctypes.CDLL(None, use_errno=True)
            at_fdcwd, at_symlink_follow = -100, 0x400
            self.assertEqual(libc.linkat(
                at_fdcwd, b"/proc/self/fd/%d" % fd, at_fdcwd,
                os.fsencode(linked), at_symlink_follow), 0,
                os.strerror(ctypes.get_errno()))
        finally:
            os.close(fd)
        for path in (hard, linked):
            row = self.core_row(path)
            for n in self.expect_once(CREATED, self.created_of(path)):
                self.check_archive(n, row, os.stat(path).st_size)
        for path in (hard, linked):
            os.unlink(path)
            self.expect_once(REMOVED, lambda n: path in str(n.varbinds))

    @contextlib.contextmanager
    def stopped_agent(self):
        """The subagent stopped (SIGSTOP) for the with block, so that what
        is done meanwhile waits in its queues, then continued."""
        agent = self.lab.agent.proc
        agent.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            agent.send_signal(signal.SIGCONT)

    def test_9b_appended_renamed_away_and_back_overwritten(self):
        path = CORES + "/core_0x502_appended_log.6201.tar.gz"
        write_slowly(path, pieces=2)
        self.expect_once(CREATED, self.created_of(path))
        # Appended to once told: no second notification.
        with open(path, "ab") as f:
            f.write(b"more")
        # Renamed away and back at once (the subagent stopped meanwhile, so
        # that it reads both together): nothing went, nothing came.
        away = os.path.join(self.lab.dir, "away")
        with self.stopped_agent():
            os.rename(path, away)
            os.rename(away, path)
        time.sleep(2.0)  # the settle time several times over
        self.assertEqual(len(self.of(CREATED, lambda n: path in
                                     str(n.varbinds))), len(SECURITY))
        self.assertEqual(self.of(REMOVED, lambda n: path in str(n.varbinds)),
                         [])

        # Overwritten in place every 0.2 s, quicker than the 0.3 s the size
        # must hold: told once, after the last write, with its last size.
        rewritten = CORES + "/core_0x502_rewritten_log.6202.tar.gz"
        closes = []
        for i in range(10):
            with open(rewritten, "wb") as f:
                f.write(b"w" * (1000 + 100 * i))
            closes.append(time.monotonic())
            time.sleep(0.2)
        if max(b - a for a, b in zip(closes, closes[1:])) >= 0.3:
            self.skipTest("the writes came further apart than the settle "
                          "time: this machine is too busy to tell")
        found = self.expect_once(CREATED, self.created_of(rewritten))
        for n in found:
            self.assertEqual(number(n.value("." + L.ENTERPRISE + ".1.2.10.0")),
                             (1000 + 900 + 1023) // 1024)

    def test_9c_after_lost_events(self):
        # Archives that came and went while more events came than the
        # queue holds: the subagent reads the directory again, notifies
        # both, and counts the new one.
        gone = CORES + "/core_0x102_lost_gone_log.6301.tar.gz"
        write_slowly(gone, pieces=2)
        self.expect_once(CREATED, self.created_of(gone))
        before = self.counters()
        staged = os.path.join(self.lab.dir, "staged-6302")
        with open(staged, "wb") as f:
            f.write(b"n" * 2000)
        came = CORES + "/core_0x102_lost_came_log.6302.tar.gz"
        with open("/proc/sys/fs/inotify/max_queued_events") as f:
            queued = int(f.read())
        junk = os.path.join(self.lab.dir, "junk")
        with open(junk, "wb"):
            pass
        with self.stopped_agent():
            # Two events each (a file renamed in and out, under a name of
            # its own each time), never merged.
            for i in range(queued // 2 + 1):
                inside = os.path.join(CORES, "junk%d" % i)
                os.rename(junk, inside)
                os.rename(inside, junk)
            os.unlink(gone)
            os.rename(staged, came)
        self.expect_once(REMOVED, lambda n: gone in str(n.varbinds))
        row = self.core_row(came)
        for n in self.expect_once(CREATED, self.created_of(came)):
            self.check_archive(n, row, 2000)
        after = self.counters()
        self.assertEqual(after[0] - before[0], 1)


def main():
    global BUILD, SOURCE, RSYSLOGD
    BUILD, args, rest = L.test_arguments("--rsyslogd")
    RSYSLOGD = args.rsyslogd
    SOURCE = "."
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
