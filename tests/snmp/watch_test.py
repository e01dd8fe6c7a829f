#!/usr/bin/env python3
"""swmgmt watch on the staged sample switch, its events also sent as RFC
5424 messages to Debian's rsyslog listening on a loopback UDP port (its own
configuration, work folder and output file in a temporary folder): --since
lists the sample's archives, an archive written slowly in pieces and then
closed is one core-created line equal to swmgmt cores' row, an archive
renamed into place (a name holding '"', ']' and '\\') is one more, a removal
is one core-removed; rsyslog receives one message per event whose
structured data parses to the same values, the sha256 that of sha256sum;
SIGTERM and SIGINT end watch with exit status 0.  Runs inside
scripts/netns.sh.

    watch_test.py --build BUILD --source SOURCE --rsyslogd PROGRAM
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402
import event_receivers as S  # noqa: E402

BUILD = SOURCE = RSYSLOGD = None
CORES = "/tmp/switch/cores"
SINCE = "2026-12-01"
# The sample's archives taken at or after SINCE, oldest first.
SAMPLE_SINCE_PIDS = [3310, 2450, 7012, 5120]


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
        with open(description, "w") as f:
            f.write("20:00:00:0d:ec:10:41:52 10.20.0.52 7 0 0 \"timed out\"\n"
                    "20:00:00:0d:ec:10:22:05 10.20.0.5 0 0 0 -\n"
                    "20:00:00:0d:ec:10:31:3c fd00:20::3c 0 0x801E001C 0 -\n")
        staged = "/mnt/pss/fabric-staged"
        write = os.path.join(BUILD, "tools/write-fabric-status/"
                             "write-fabric-status")
        subprocess.run([os.path.join(BUILD, "run-target"), write,
                        os.path.join(SOURCE, "examples/switch/fabric.txt"),
                        staged], check=True, timeout=30)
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
                failing = [r["wwn"] for r in rows if not r["local"] and (
                    r["reason_code"] != 0 or r["syserr"]["number"] != 0)]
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
