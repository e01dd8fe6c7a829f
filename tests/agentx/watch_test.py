#!/usr/bin/env python3
"""swmgmt watch on the staged sample switch, its events also sent as RFC
5424 messages to Debian's rsyslog listening on a loopback UDP port (its own
configuration, work folder and output file in a temporary folder): --since
lists the sample's archives, an archive written slowly in pieces and then
closed is one core-created line equal to swmgmt cores' row, an archive
renamed into place (a name holding '"', ']' and '\\') is one more, a removal
is one core-removed; rsyslog receives one message per event whose
structured data parses to the same values, the sha256 that of sha256sum;
SIGTERM and SIGINT end watch with exit status 0.  On core directories of
its own: thousands of archives renamed in at once, each told with its row,
and SIGTERM in the middle of such a backlog; archives published by a hard
link and by an O_TMPFILE linked in; the directory removed (rm -rf, rmdir,
made again at its path) ends watch with exit status 1 and, with --json, a
one-line error document; a UDP port outside 1 to 65535 refused.  Runs
inside scripts/netns.sh.

    watch_test.py --build BUILD --source SOURCE --rsyslogd PROGRAM
"""

import argparse
import ctypes
import fcntl
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402
import event_receivers as S  # noqa: E402
import same_files as F  # noqa: E402

BUILD = SOURCE = RSYSLOGD = None
CORES = "/tmp/switch/cores"
SINCE = "2026-12-01"
# The sample's archives taken at or after SINCE, oldest first.
SAMPLE_SINCE_PIDS = [3310, 2450, 7012, 5120]
# swmgmt watch ends within this many seconds of SIGTERM or SIGINT, whatever
# its backlog (the promise of docs/events.md).
STOP_BOUND = 2.0


def own_switch(folder):
    """A switch description of the sample's with its core directory at
    folder/cores (made empty); the description's path."""
    cores = os.path.join(folder, "cores")
    os.makedirs(cores)
    conf = os.path.join(folder, "switch.conf")
    with open("/tmp/switch/switch.conf") as f:
        sample = f.read()
    with open(conf, "w") as f:
        f.write(sample + "directory 6 %s\n" % cores)  # the later one wins
    return conf, cores


def stop_within(watch, sig, bound):
    """Signals watch and waits up to bound seconds for it to end; its exit
    status, or None when it did not end in time (it is killed then)."""
    watch.proc.send_signal(sig)
    try:
        watch.proc.wait(bound)
    except subprocess.TimeoutExpired:
        return None
    return watch.stop()


class WatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        L.stage_sample_switch(BUILD, SOURCE)
        cls.dir = tempfile.mkdtemp(prefix="watch-test-", dir="/tmp")
        cls.lab = L.Lab(BUILD, SOURCE)  # for Lab.swmgmt alone
        cls.addClassCleanup(cls.lab.close)

    def row(self, path):
        rows = [r for r in self.lab.swmgmt("cores")["rows"]
                if r["path"] == path]
        self.assertEqual(len(rows), 1, path)
        return rows[0]

    def check_created(self, event, path):
        row = self.row(path)
        self.assertEqual(event["event"], "core-created")
        # The row's fields but its type (cores' column: a regular file is
        # what is told with its size and SHA-256).
        self.assertEqual(row.pop("type"), "file")
        for key, value in row.items():
            self.assertEqual(event[key], value, key)
        self.assertEqual(event["size"], os.path.getsize(path))
        self.assertEqual(event["sha256"], S.sha256sum(path))
        self.assertRegex(event["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def check_message(self, message, event):
        """A syslog message's values are the event's, as text."""
        for key, value in event.items():
            if key == "time" or value is None:
                continue
            self.assertEqual(message[key], str(value), key)
        self.assertEqual(set(message) - set(event), set())

    def test_events_on_stdout_and_in_rsyslog(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        rsyslog = S.Rsyslog(RSYSLOGD, folder)
        try:
            watch = S.Watch(BUILD, "--json", "--since", SINCE, "--poll-interval", "1",
                          "--syslog=udp:127.0.0.1:%d" % rsyslog.port)
            try:
                self.events_with(watch, rsyslog)
            finally:
                status = watch.stop()
            self.assertEqual(status, 0, watch.stderr)
        finally:
            self.assertEqual(rsyslog.daemon.stop(), 0, rsyslog.daemon.log())

    def events_with(self, watch, rsyslog):
        # --since first: the sample's archives taken since, oldest first,
        # each equal to its row; printed once the watch is set.
        since = watch.events(len(SAMPLE_SINCE_PIDS))
        self.assertEqual([e["pid"] for e in since], SAMPLE_SINCE_PIDS)
        for e in since:
            self.check_created(e, e["path"])
            self.assertEqual(e["time"], e["taken"])
        expected = list(since)

        # Written slowly in pieces, then closed: one event, after the close;
        # none while it stays open, its size unchanged for longer than
        # watch waits for a closed archive's size to settle.
        path = os.path.join(CORES, "core_0x102_fcdomain_log.7777.tar.gz")
        with open(path, "wb") as f:
            for pause in (0.4, 0.4, 3.0, 0.4):
                f.write(os.urandom(40000))
                f.flush()
                time.sleep(pause)
                self.assertIsNone(watch.next_line(0), "before the close")
        created = watch.events(1)[0]
        self.check_created(created, path)
        expected.append(created)
        self.assertIsNone(watch.next_line(2.0), "one event only")

        # Renamed into place, with a name whose values need RFC 5424's
        # escapes.
        hostile = os.path.join(CORES, 'core_0x102_a"b]c\\d_log.4321.tar.gz')
        staging = os.path.join(self.dir, "staged")
        with open(staging, "wb") as f:
            f.write(os.urandom(1000))
        os.rename(staging, hostile)
        renamed = watch.events(1)[0]
        self.check_created(renamed, hostile)
        self.assertEqual(renamed["process"], 'a"b]c\\d')
        expected.append(renamed)

        os.remove(path)
        removed = watch.events(1)[0]
        self.assertEqual(removed["event"], "core-removed")
        for key in ("module", "entity_index", "process", "instance", "pid",
                    "taken", "path"):
            self.assertEqual(removed[key], created[key], key)
        self.assertNotIn("sha256", removed)
        expected.append(removed)
        os.remove(hostile)
        expected += watch.events(1)
        self.assertEqual(expected[-1]["event"], "core-removed")
        self.assertEqual(expected[-1]["path"], hostile)
        self.assertIsNone(watch.next_line(1.5), "nothing more")

        messages = rsyslog.messages(len(expected))
        self.assertEqual(len(messages), len(expected), messages)
        # In order, each with the event's values (sha256 that of
        # sha256sum, checked above).
        for message, event in zip(messages, expected):
            self.check_message(message, event)

    def test_fabric_status_file_written_with_failures(self):
        fabric = "/mnt/pss/fabric_copy_r_s_status"
        description = os.path.join(self.dir, "two-failures.txt")
        # Beside the two failed copies (one a result code alone), an invalid
        # record with a reason code: it names no switch and is not counted.
        with open(description, "w") as f:
            f.write("20:00:00:0d:ec:10:41:52 10.20.0.52 7 0 0 \"timed out\"\n"
                    "20:00:00:0d:ec:10:22:05 10.20.0.5 0 0 0 -\n"
                    "20:00:00:0d:ec:10:31:3c fd00:20::3c 0 0x801E001C 0 -\n"
                    "20:00:00:0d:ec:10:22:99 10.20.0.99 9 0 1 \"bad\"\n")
        staged = "/mnt/pss/fabric-staged"
        write = os.path.join(BUILD, "tools/write-fabric-status/"
                             "write-fabric-status")
        subprocess.run([os.path.join(BUILD, "run-target"), write,
                        os.path.join(SOURCE, "examples/switch/fabric.txt"),
                        staged], check=True, timeout=30)
        with open("/tmp/cfg_status.log_1", "rb") as f:
            local_status = f.read()

        def put_back():
            with open("/tmp/cfg_status.log_1", "wb") as f:
                f.write(local_status)
        self.addCleanup(put_back)
        with open("/tmp/cfg_status.log_1", "w") as f:
            f.write("failure: startup-config write failed\n")
        watch = S.Watch(BUILD, "--json", "--local-wwn", L.LOCAL_WWN, "--since",
                      "2026-12-20")
        try:
            self.assertEqual(watch.events(1)[0]["pid"], 5120)  # watch is set
            # Written in place, then renamed into place (the sample's own
            # file again, with its one failed copy).
            for source, failed, first in (
                    (description, 2, "20:00:00:0d:ec:10:31:3c"),
                    (None, 1, "20:00:00:0d:ec:10:22:2a")):
                if source is not None:
                    subprocess.run([os.path.join(BUILD, "run-target"), write,
                                    source, fabric], check=True, timeout=30)
                else:
                    os.rename(staged, fabric)
                event = watch.events(1)[0]
                rows = self.lab.swmgmt("fabric-status", "--local-wwn",
                                       L.LOCAL_WWN)["rows"]
                failing = [r["wwn"] for r in rows if not r["local"] and
                           r["valid"] and (r["reason_code"] != 0 or
                                           r["syserr"]["number"] != 0)]
                # The local switch's own copy failed: not counted either.
                local = [r for r in rows if r["local"]]
                self.assertNotEqual(local[0]["syserr"]["number"], 0, local)
                self.assertEqual(any(not r["valid"] and r["reason_code"] != 0
                                     for r in rows), source is not None, rows)
                self.assertEqual(failing[0], first)
                self.assertEqual(event["event"], "fabric-copy-failed")
                self.assertEqual(event["failed"], failed)
                self.assertEqual(len(failing), failed)
                self.assertEqual(event["first_failed_wwn"], first)
                mtime = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(
                    int(os.stat(fabric).st_mtime)))
                self.assertEqual(event["file_time"], mtime)
                self.assertIsNone(watch.next_line(1.0), "one event only")
        finally:
            self.assertEqual(watch.stop(), 0, watch.stderr)

    def test_same_fabric_files_as_the_subagent(self):
        # same_files.json's fabric cases, each file renamed into place: a
        # fabric-copy-failed event with the table's failed copies, or none
        # when it has none (the subagent's twin reads the same table).
        self.addCleanup(L.stage_sample_switch, BUILD, SOURCE)
        work = tempfile.mkdtemp(dir=self.dir)
        watch = S.Watch(BUILD, "--json", "--local-wwn", L.LOCAL_WWN,
                        "--since", "2026-12-20")
        try:
            self.assertEqual(watch.events(1)[0]["pid"], 5120)  # watch is set
            for case in F.table()["fabric"]:
                with self.subTest(case["case"]):
                    F.make_case(case, BUILD, SOURCE, work)
                    want = case["expect"]
                    if want["failed"] == 0:
                        self.assertIsNone(watch.next_line(1.0))
                        continue
                    event = watch.events(1)[0]
                    self.assertEqual(event["event"], "fabric-copy-failed")
                    self.assertEqual(event["failed"], want["failed"])
                    self.assertEqual(event["first_failed_wwn"],
                                     want["first_failed"])
                    self.assertEqual(event["file_time"], want.get(
                        "file_time", time.strftime(
                            "%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(
                                os.stat(F.FABRIC_PATH).st_mtime)))))
                    self.assertIsNone(watch.next_line(0.5), "one event only")
        finally:
            self.assertEqual(watch.stop(), 0, watch.stderr)

    def test_ends_with_zero_on_sigint_and_sigterm(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            watch = S.Watch(BUILD, "--since", "2026-12-20")
            # The table line of the one archive since then: watch is set.
            line = watch.next_line()
            self.assertIsNotNone(line)
            self.assertIn(b"core-created", line)
            self.assertIn(b"core_0x502_fcdomain_log.5120.tar.gz", line)
            self.assertEqual(watch.stop(sig), 0, sig)
            self.assertIsNone(watch.next_line(0))

    # ---- core directories of the test's own ----------------------------

    def cores_on(self, conf):
        """cores --json on the switch conf: its rows by path."""
        r = subprocess.run([os.path.join(BUILD, "run-target"),
                            os.path.join(BUILD, "tools/swmgmt/swmgmt"),
                            "--switch", conf, "--json", "cores"],
                           capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return {row["path"]: row for row in json.loads(r.stdout)["rows"]}

    def started(self, conf, cores, *args):
        """watch --json on conf, once it is set: a marker archive there
        before it starts is told by --since, then removed."""
        marker = os.path.join(cores, "core_0x102_marker_log.1.tar.gz")
        with open(marker, "wb") as f:
            f.write(b"m")
        watch = S.Watch(BUILD, "--json", "--since", "@0", *args, switch=conf)
        self.assertEqual(watch.events(1)[0]["path"], marker)
        os.remove(marker)
        self.assertEqual(watch.events(1)[0]["event"], "core-removed")
        return watch

    def test_thousands_renamed_in_at_once_then_sigterm_mid_backlog(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        conf, cores = own_switch(folder)
        staging = os.path.join(folder, "staging")
        os.makedirs(staging)

        def stage(count, first_pid):
            # 30 processes on modules 1 to 3, each one's pids rising in the
            # order of the renames, so that a row's instance when it is
            # told is still its instance after the last one.
            names = ["core_0x%x02_proc%d_log.%d.tar.gz" %
                     (1 + i % 3, i % 30, first_pid + i) for i in range(count)]
            for name in names:
                with open(os.path.join(staging, name), "wb") as f:
                    f.write(name.encode())
            return names

        renamed = stage(3000, 1000)
        watch = self.started(conf, cores)
        try:
            for name in renamed:
                os.rename(os.path.join(staging, name),
                          os.path.join(cores, name))
            # Each one event with its row.  The bound is the work's: some
            # tens of microseconds an archive on a quiet machine, with room
            # for a loaded one under sanitizers; a listing and a walk of the
            # directory per event take several times longer.
            events = watch.events(len(renamed), timeout=5 + 0.002 *
                                  len(renamed))
            rows = self.cores_on(conf)
            self.assertEqual(sorted(e["path"] for e in events),
                             sorted(os.path.join(cores, n) for n in renamed))
            for e in events:
                self.assertEqual(e["event"], "core-created")
                for key, value in rows[e["path"]].items():
                    if key not in ("size", "type"):
                        self.assertEqual(e[key], value, (key, e))
                self.assertEqual(e["size"], len(os.path.basename(e["path"])))
                self.assertEqual(e["sha256"], hashlib.sha256(
                    os.path.basename(e["path"]).encode()).hexdigest())
            self.assertIsNone(watch.next_line(1.5), "one event each")

            # Ten thousand more, and SIGTERM while they are being told.
            backlog = stage(10000, 100000)
            for name in backlog:
                os.rename(os.path.join(staging, name),
                          os.path.join(cores, name))
            status = stop_within(watch, signal.SIGTERM, STOP_BOUND)
            self.assertEqual(status, 0, "not ended within %.1f s of SIGTERM"
                             % STOP_BOUND)
        finally:
            watch.stop()

    def test_sigterm_while_nobody_reads_its_output(self):
        # Standard output a pipe that is never read: once it is full,
        # SIGTERM (and SIGINT) still end watch within the bound, exit 0.
        folder = tempfile.mkdtemp(dir=self.dir)
        conf, cores = own_switch(folder)
        for pid in range(100, 160):
            with open(os.path.join(cores, "core_0x102_quiet_log.%d.tar.gz"
                                   % pid), "wb") as f:
                f.write(b"q")
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig):
                read_end, write_end = os.pipe()
                try:
                    # Two pages: full once both hold lines.
                    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 8192)
                    size = fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ)
                    watch = subprocess.Popen(
                        [os.path.join(BUILD, "tools/swmgmt/swmgmt"),
                         "--switch", conf, "watch", "--json", "--since",
                         "@0"], stdin=subprocess.DEVNULL, stdout=write_end,
                        stderr=subprocess.DEVNULL,
                        preexec_fn=L._term_with_parent)
                    os.close(write_end)
                    write_end = None

                    def held():
                        buf = bytearray(4)
                        fcntl.ioctl(read_end, termios.FIONREAD, buf)
                        return int.from_bytes(buf, sys.byteorder)
                    # 60 lines of some 300 bytes: the pipe fills up.
                    deadline = time.monotonic() + 30
                    while (held() <= size - 4096 and
                           time.monotonic() < deadline):
                        time.sleep(0.05)
                    # Full: watch waits on it with the lines left.
                    self.assertGreater(held(), size - 4096)
                    watch.send_signal(sig)
                    try:
                        status = watch.wait(STOP_BOUND)
                    except subprocess.TimeoutExpired:
                        watch.kill()
                        watch.wait()
                        status = None
                    self.assertEqual(status, 0, "not ended within %.1f s"
                                     % STOP_BOUND)
                finally:
                    os.close(read_end)
                    if write_end is not None:
                        os.close(write_end)

    def test_linked_in_archives_are_told(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        conf, cores = own_switch(folder)
        outside = os.path.join(folder, "written-elsewhere")
        with open(outside, "wb") as f:
            f.write(os.urandom(3000))
        watch = self.started(conf, cores)
        try:
            hard = os.path.join(cores, "core_0x102_fcdomain_log.501.tar.gz")
            os.link(outside, hard)
            fd = os.open(cores, os.O_TMPFILE | os.O_WRONLY, 0o644)
            try:
                os.write(fd, os.urandom(5000))
                tmpfile = os.path.join(cores, "core_0x202_fspf_log.502.tar.gz")
                # linkat(AT_FDCWD, "/proc/self/fd/N", AT_FDCWD, path,
                # AT_SYMLINK_FOLLOW): os.link calls link(2), which does not
                # follow the descriptor's link.
                libc = ctypes.CDLL(None, use_errno=True)
                at_fdcwd, at_symlink_follow = -100, 0x400
                self.assertEqual(libc.linkat(
                    at_fdcwd, b"/proc/self/fd/%d" % fd, at_fdcwd,
                    os.fsencode(tmpfile), at_symlink_follow), 0,
                    os.strerror(ctypes.get_errno()))
            finally:
                os.close(fd)
            created = watch.events(2)
            rows = self.cores_on(conf)
            self.assertEqual(sorted(e["path"] for e in created),
                             sorted([hard, tmpfile]))
            for e in created:
                self.assertEqual(e["event"], "core-created")
                for key, value in rows[e["path"]].items():
                    if key != "type":
                        self.assertEqual(e[key], value, key)
                self.assertEqual(e["sha256"], S.sha256sum(e["path"]))
            self.assertIsNone(watch.next_line(2.0), "one event each")
            for path in (hard, tmpfile):
                os.remove(path)
                removed = watch.events(1)[0]
                self.assertEqual((removed["event"], removed["path"]),
                                 ("core-removed", path))
        finally:
            self.assertEqual(watch.stop(), 0, watch.stderr)

    def test_core_directory_removed_ends_watch(self):
        for how in ("rm -rf", "rmdir", "made again"):
            with self.subTest(how=how):
                folder = tempfile.mkdtemp(dir=self.dir)
                conf, cores = own_switch(folder)
                watch = self.started(conf, cores)
                try:
                    if how != "rmdir":
                        kept = os.path.join(cores,
                                            "core_0x102_zone_log.77.tar.gz")
                        with open(kept, "wb") as f:
                            f.write(b"k")
                        self.assertEqual(watch.events(1)[0]["path"], kept)
                    if how == "rmdir":
                        os.rmdir(cores)
                    else:
                        shutil.rmtree(cores)
                    if how == "made again":
                        os.makedirs(cores)
                    # Seen within the watch's check of the directory (a
                    # second); the wait has room for a loaded machine.
                    watch.proc.wait(20)
                    lines = []
                    while True:
                        line = watch.next_line(1.0)
                        if line is None:
                            break
                        lines.append(line)
                    self.assertEqual(watch.stop(), 1, watch.stderr)
                    self.assertIn("was removed or moved", watch.stderr)
                    # JSON lines to the end: the removal told, then the
                    # error document on one line.
                    docs = [S.strict_json(l.decode()) for l in lines]
                    self.assertEqual(
                        [d.get("event") for d in docs[:-1]],
                        [] if how == "rmdir" else ["core-removed"])
                    self.assertEqual(docs[-1]["command"], "watch")
                    self.assertEqual(docs[-1]["error"]["kind"], "failure")
                    self.assertIn("was removed or moved",
                                  docs[-1]["error"]["message"])
                finally:
                    watch.stop()

    def test_syslog_receiver_that_never_reads(self):
        # A unix datagram socket bound and never read: its queue is full
        # after a few messages.  watch and cores prune go on at once, the
        # failure told once, the messages it did not take counted.
        folder = tempfile.mkdtemp(dir=self.dir)
        conf, cores = own_switch(folder)
        staging = os.path.join(folder, "staging")
        os.makedirs(staging)
        names = ["core_0x102_stall%d_log.%d.tar.gz" % (i % 2, 500 + i)
                 for i in range(60)]
        for name in names:
            with open(os.path.join(staging, name), "wb") as f:
                f.write(b"s" * 10)

        def taken_by(sink):
            sink.setblocking(False)
            taken = 0
            try:
                while sink.recv(65536):
                    taken += 1
            except BlockingIOError:
                pass
            return taken

        def receiver(name):
            sink = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            self.addCleanup(sink.close)
            path = os.path.join(folder, name)
            sink.bind(path)
            return sink, path

        sink, path = receiver("watch.sock")
        watch = self.started(conf, cores, "--syslog=" + path)
        try:
            for name in names:
                os.rename(os.path.join(staging, name),
                          os.path.join(cores, name))
            self.assertEqual(len(watch.events(len(names))), len(names))
            self.assertEqual(stop_within(watch, signal.SIGTERM, STOP_BOUND),
                             0)
        finally:
            watch.stop()
        # The marker's two events and the archives'.
        dropped = 2 + len(names) - taken_by(sink)
        self.assertGreater(dropped, 0)
        warnings = [l for l in watch.stderr.splitlines() if path in l]
        self.assertEqual(len(warnings), 2, watch.stderr)
        self.assertIn("%d messages dropped" % dropped, warnings[1])

        # Settled (2 s since the last change), so that prune may remove
        # them: all but each process's newest.
        time.sleep(2.5)
        sink, path = receiver("prune.sock")
        r = subprocess.run([os.path.join(BUILD, "run-target"),
                            os.path.join(BUILD, "tools/swmgmt/swmgmt"),
                            "--switch", conf, "--json", "cores", "prune",
                            "--keep-last", "1", "--syslog=" + path],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        removed = [row for row in report["rows"]
                   if row["action"] == "removed"]
        self.assertEqual(len(removed), len(names) - 2)
        dropped = len(removed) - taken_by(sink)
        self.assertGreater(dropped, 0)
        self.assertEqual(len([l for l in r.stderr.splitlines()
                              if "syslog " + path in l]), 2, r.stderr)
        self.assertTrue(any(w.startswith(
            "cores prune: syslog %s: %d messages dropped" % (path, dropped))
            for w in report["warnings"]), report["warnings"])

    def test_json_errors_are_one_line(self):
        # Refused by watch's own checks and by the command line's reading.
        for args in (["--since", "not-a-time"], ["--poll-interval", "0"],
                     ["--no-such-option"]):
            with self.subTest(args=args):
                r = subprocess.run(
                    [os.path.join(BUILD, "run-target"),
                     os.path.join(BUILD, "tools/swmgmt/swmgmt"), "--json",
                     "watch"] + args, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(len(r.stdout.decode().splitlines()), 1,
                                 r.stdout)
                doc = S.strict_json(r.stdout.decode())
                self.assertEqual((doc["command"], doc["error"]["kind"]),
                                 ("watch", "usage"))

    def test_syslog_port_outside_1_to_65535_refused(self):
        agent = os.path.join(BUILD, "tools/agentx/swmgmt-agentx")
        swmgmt = os.path.join(BUILD, "tools/swmgmt/swmgmt")
        for port in ("0", "65536", "99999", "8x"):
            for target in ("udp:127.0.0.1:" + port, "udp:[::1]:" + port):
                for argv in ([swmgmt, "--json", "watch"],
                             [swmgmt, "--json", "cores", "prune",
                              "--max-bytes", "1G"],
                             [agent, "-x", "/nonexistent", "--local-wwn",
                              L.LOCAL_WWN]):
                    with self.subTest(target=target, argv=argv[1:3]):
                        r = subprocess.run(
                            [os.path.join(BUILD, "run-target")] + argv +
                            ["--syslog=" + target], capture_output=True,
                            timeout=30)
                        self.assertEqual(r.returncode, 2, r.stderr)
                        self.assertIn(b"1 to 65535", r.stderr)
                        if "watch" in argv:
                            # JSON lines: the error document on one line.
                            self.assertEqual(
                                len(r.stdout.decode().splitlines()), 1,
                                r.stdout)
                            self.assertEqual(json.loads(r.stdout)["error"]
                                             ["kind"], "usage")


def main():
    global BUILD, SOURCE, RSYSLOGD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--rsyslogd", required=True)
    args, rest = parser.parse_known_args()
    BUILD, SOURCE, RSYSLOGD = args.build, args.source, args.rsyslogd
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
