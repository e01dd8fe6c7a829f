#!/usr/bin/env python3
"""Every command excerpt of README.md and docs/*.md (docs/internals too)
against the real programs' output on the sample switch.

An excerpt is an indented block (four spaces) right after a marker line:

    <!-- excerpt: SOURCE -->      checked against SOURCE's output
    <!-- unchecked: WHY -->       shown, never run (a real switch's paths,
                                  a site's configuration), and WHY says so

A block that holds a line starting with "$ " must have one of the two
markers: an excerpt nobody checks fails this test.  SOURCE is one of

    swmgmt       each "$ swmgmt ARGS" line is run as scripts/demo.sh runs
                 it, on a freshly staged sample switch, standard output and
                 error in one stream, then "[exit status N]"; the lines up
                 to the next "$ " are its whole output
    snmp-demo    the block is a run of lines of scripts/snmp-demo.sh's
    events-demo  ... of scripts/events-demo.sh's
    fleet-demo   ... of scripts/fleet-demo.sh's
    watch        ... of "swmgmt watch --json --syslog=udp:127.0.0.1:5514"
                 while an archive is dropped into the core directory
    watch-syslog ... of the message that watch sent for it
    exporter     every line after the "$ " line is a line of the SNMP
                 exporter's answer for the sample switch (a few of its
                 series, in any order)

In an excerpt a line "..." stands for any number of lines, and "…" in a
line for any text (a time of day, a host name, free bytes).  Runs inside
scripts/netns.sh.

    excerpts_test.py --build BUILD --source SOURCE --exporter PROGRAM
        --prometheus PROGRAM [unittest arguments]
"""

import contextlib
import glob
import io
import os
import re
import shlex
import select
import signal
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "agentx"))
sys.path.insert(0, os.path.join(HERE, "..", "prometheus"))
import snmp_lab as L  # noqa: E402

MARKER = re.compile(r"^<!-- (excerpt|unchecked): *(.*?) *-->\s*$")
SOURCES = ("swmgmt", "snmp-demo", "events-demo", "fleet-demo", "watch",
           "watch-syslog", "exporter")
SWITCH_CONF = "/tmp/switch/switch.conf"
# The watch excerpt's archive: written whole, then renamed into place.
WATCH_ARCHIVE = "/tmp/switch/cores/core_0x102_fcdomain_log.7777.tar.gz"
WATCH_BYTES = b"core" * 40000
# cores prune keeps an archive changed within the last 2 s.
PRUNE_SETTLED = 2.5
# Bounds of waits for a condition (ten times a quiet machine's or more).
EVENT_WAIT = 30


class Block:
    def __init__(self, path, line, kind, source, lines):
        self.path, self.line = path, line
        self.kind, self.source, self.lines = kind, source, lines

    def where(self):
        return "%s:%d" % (self.path, self.line)


def documents(source):
    found = [os.path.join(source, "README.md")]
    found += sorted(glob.glob(os.path.join(source, "docs", "**", "*.md"),
                              recursive=True))
    return found


def blocks_of(path):
    """The indented blocks of a Markdown file, each with the marker on the
    line before it (kind None without one)."""
    with open(path, encoding="utf-8") as f:
        text = f.read().split("\n")
    blocks, n = [], 0
    while n < len(text):
        if text[n].startswith("    ") and (n == 0 or not text[n - 1].strip()):
            start = n
            lines = []
            while n < len(text) and (text[n].startswith("    ")
                                     or not text[n].strip()):
                lines.append(text[n][4:].rstrip())
                n += 1
            while lines and not lines[-1]:
                lines.pop()
            # The marker is the last non-empty line before the block.
            m = start - 1
            while m >= 0 and not text[m].strip():
                m -= 1
            marker = MARKER.match(text[m]) if m >= 0 else None
            kind, src = (marker.group(1), marker.group(2)) if marker else (
                None, None)
            blocks.append(Block(os.path.relpath(path), start + 1, kind, src,
                                lines))
        else:
            n += 1
    return blocks


def line_matches(expected, actual):
    if "…" not in expected:
        return expected == actual
    pattern = ".*".join(re.escape(part) for part in expected.split("…"))
    return re.fullmatch(pattern, actual) is not None


def matches(expected, actual):
    """Whether the lines actual are the lines expected, "..." lines
    standing for any number of lines; trailing blanks are no difference
    (a Markdown file keeps none)."""
    actual = [line.rstrip() for line in actual]
    def at(e, a):
        if e == len(expected):
            return a == len(actual)
        if expected[e] == "...":
            return any(at(e + 1, b) for b in range(a, len(actual) + 1))
        return (a < len(actual) and line_matches(expected[e], actual[a])
                and at(e + 1, a + 1))
    return at(0, 0)


def slice_matches(expected, actual):
    """Whether the lines expected are a run of the lines actual."""
    return any(matches(expected + ["..."], actual[start:])
               for start in range(len(actual)))


def captured(function, *args):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = function(*args)
    return status, out.getvalue()


def ports_named(text):
    """A demo's transcript with its free port written PORT, as the
    documents write it."""
    return re.sub(r"udp:127\.0\.0\.1:\d+", "udp:127.0.0.1:PORT", text)


class Excerpts(unittest.TestCase):
    outputs = {}

    @classmethod
    def setUpClass(cls):
        cls.blocks = [b for path in documents(SOURCE) for b in blocks_of(path)]

    # ---- the sources ----------------------------------------------------

    def stage(self):
        subprocess.run(["rm", "-rf", "/tmp/switch", "/tmp/extracted",
                        "/tmp/core.7012"], check=True)
        L.stage_sample_switch(BUILD, SOURCE)

    def settle_archives(self):
        """Waits until the staged archives last changed more than 2 s ago,
        so that cores prune takes them as an operator's switch has them,
        none still being written."""
        cores = "/tmp/switch/cores"
        newest = max(os.stat(os.path.join(cores, name)).st_ctime
                     for name in os.listdir(cores))
        while time.time() < newest + PRUNE_SETTLED:
            time.sleep(0.1)

    def swmgmt(self, args):
        return [os.path.join(BUILD, "run-target"),
                os.path.join(BUILD, "tools/swmgmt/swmgmt"),
                "--switch", SWITCH_CONF] + args

    def run_swmgmt(self, args):
        self.stage()
        if args[:2] == ["cores", "prune"]:
            self.settle_archives()
        r = subprocess.run(self.swmgmt(args), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=120)
        out = r.stdout.decode("utf-8", "replace").rstrip("\n")
        return (out.split("\n") if out else []) + [
            "[exit status %d]" % r.returncode]

    def output(self, source):
        """The whole output of a source run once (demo sources and watch),
        each on a sandbox's /tmp as its script leaves it: no switch staged
        yet."""
        if source not in self.outputs:
            subprocess.run(["rm", "-rf", "/tmp/switch", "/tmp/extracted",
                            "/tmp/core.7012"], check=True)
            self.outputs.update(getattr(self, "source_" +
                                        source.replace("-", "_"))())
        return self.outputs[source]

    def source_snmp_demo(self):
        status, text = captured(L.demo, BUILD, SOURCE)
        self.assertEqual(status, 0, text)
        return {"snmp-demo": ports_named(text)}

    def source_events_demo(self):
        import events_demo
        status, text = captured(events_demo.demo, BUILD, SOURCE)
        self.assertEqual(status, 0, text)
        return {"events-demo": ports_named(text)}

    def source_fleet_demo(self):
        import fleet
        status, text = captured(fleet.demo, BUILD, SOURCE, EXPORTER,
                                PROMETHEUS)
        self.assertEqual(status, 0, text)
        return {"fleet-demo": "$ scripts/fleet-demo.sh\n" + text}

    def source_watch(self):
        self.stage()
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 5514))
        receiver.settimeout(EVENT_WAIT)
        args = ["watch", "--json", "--syslog=udp:127.0.0.1:5514"]
        watch = subprocess.Popen(self.swmgmt(args), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE)
        try:
            # watch reads the directory before it tells anything: an
            # archive already there when it starts is no event.  So the
            # archive is renamed in until watch tells it as created (one it
            # found there at its start goes, is told as removed, and comes
            # again), each try waiting a second for watch's line.
            deadline = time.monotonic() + EVENT_WAIT
            fd, pending, line = watch.stdout.fileno(), b"", None
            while line is None:
                self.assertLess(time.monotonic(), deadline,
                                "watch never told the archive renamed in")
                with open(WATCH_ARCHIVE + ".tmp", "wb") as f:
                    f.write(WATCH_BYTES)
                os.utime(WATCH_ARCHIVE + ".tmp", (1798180924, 1798180924))
                os.rename(WATCH_ARCHIVE + ".tmp", WATCH_ARCHIVE)
                wait = 1.0
                while line is None and select.select([fd], [], [], wait)[0]:
                    chunk = os.read(fd, 65536)
                    self.assertTrue(chunk, "watch ended")
                    pending += chunk
                    while b"\n" in pending and line is None:
                        got, pending = pending.split(b"\n", 1)
                        if b'"event":"core-created"' in got:
                            line = got.decode()
                    wait = 0.2
                if line is None:
                    os.unlink(WATCH_ARCHIVE)
            while True:
                message = receiver.recv(65536).decode()
                if 'event="core-created"' in message:
                    break
        finally:
            watch.send_signal(signal.SIGTERM)
            watch.wait(EVENT_WAIT)
            receiver.close()
        self.assertEqual(watch.returncode, 0)
        return {"watch": "$ swmgmt " + " ".join(args) + "\n" + line,
                "watch-syslog": message}

    def source_exporter(self):
        import prometheus_lab as P
        self.stage()
        lab = L.Lab(BUILD, SOURCE)
        try:
            lab.start_snmpd()
            lab.start_agent()
            scraper = P.Scraper(lab.dir, EXPORTER, None, [], lab.env)
            try:
                deadline = time.monotonic() + EVENT_WAIT
                while True:
                    try:
                        _, lines = scraper.exporter_scrape(
                            "127.0.0.1:%d" % lab.port, "swmgmt")
                        break
                    except OSError:
                        if time.monotonic() > deadline:
                            raise
                        time.sleep(0.1)
            finally:
                scraper.stop()
        finally:
            lab.close()
        return {"exporter": "\n".join(lines)}

    # ---- the checks -----------------------------------------------------

    def test_every_command_excerpt_is_marked(self):
        for b in self.blocks:
            with self.subTest(block=b.where()):
                if b.kind is None:
                    self.assertFalse(
                        any(line.startswith("$ ") for line in b.lines),
                        "a command excerpt without a marker")
                elif b.kind == "excerpt":
                    self.assertIn(b.source, SOURCES)
                else:
                    self.assertTrue(b.source, "unchecked without a reason")

    def test_excerpts_equal_the_programs_output(self):
        checked = 0
        for b in self.blocks:
            if b.kind != "excerpt" or b.source not in SOURCES:
                continue
            with self.subTest(block=b.where(), source=b.source):
                checked += 1
                if b.source == "swmgmt":
                    self.check_swmgmt(b)
                elif b.source == "exporter":
                    self.assertTrue(b.lines[0].startswith("$ "))
                    actual = self.output("exporter").split("\n")
                    for line in b.lines[1:]:
                        self.assertTrue(
                            any(line_matches(line, a) for a in actual),
                            "%s is not in the exporter's answer:\n%s" %
                            (line, "\n".join(actual)))
                else:
                    actual = self.output(b.source).rstrip("\n").split("\n")
                    self.assertTrue(
                        slice_matches(b.lines, actual),
                        "the excerpt:\n%s\nis not in the output:\n%s" %
                        ("\n".join(b.lines), "\n".join(actual)))
        self.assertGreater(checked, 0)

    def check_swmgmt(self, b):
        commands = []
        for line in b.lines:
            if line.startswith("$ "):
                words = shlex.split(line[2:])
                self.assertEqual(words[0], "swmgmt", line)
                commands.append((words[1:], []))
            elif commands:
                commands[-1][1].append(line)
            else:
                self.fail("output before the first command: " + line)
        for args, expected in commands:
            while expected and not expected[-1]:
                expected.pop()
            actual = self.run_swmgmt(args)
            self.assertTrue(
                matches(expected, actual),
                "$ swmgmt %s\nthe excerpt:\n%s\nthe output:\n%s" %
                (" ".join(args), "\n".join(expected), "\n".join(actual)))


class Matching(unittest.TestCase):
    """The excerpt rules themselves: an elision or a wildcard still needs
    the lines around it."""

    def test_rules(self):
        cases = [
            (["a", "...", "d"], ["a", "b", "c", "d"], True),
            (["a", "...", "d"], ["a", "d"], True),
            (["a", "...", "d"], ["a", "b", "c"], False),
            (["x … y"], ["x 12 y"], True),
            (["x … y"], ["x 12 z"], False),
            (["a", "b"], ["a", "b", "c"], False),
        ]
        for expected, actual, result in cases:
            with self.subTest(expected=expected, actual=actual):
                self.assertEqual(matches(expected, actual), result)
        self.assertTrue(slice_matches(["b", "c"], ["a", "b", "c", "d"]))
        self.assertFalse(slice_matches(["b", "d"], ["a", "b", "c", "d"]))


def main():
    global BUILD, SOURCE, EXPORTER, PROMETHEUS
    BUILD, args, rest = L.test_arguments("--exporter", "--prometheus")
    SOURCE = "."
    EXPORTER, PROMETHEUS = args.exporter, args.prometheus
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
