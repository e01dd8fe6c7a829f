#!/usr/bin/env python3
"""swmgmt and swmgmt-agentx take their common options alike: -H read by the
tools' one number reading (the handle seen at the platform: the recorder
library, preloaded into each program, writes down the handle of every
messaging exchange), and a --switch that is not a readable regular file or
not a valid description refused by both with the same message and exit
status 2.  The plain builds (the plain seam, the platform linked without
its headers) read -H alike too, answer --version and --help and take no
--switch.  Runs inside scripts/netns.sh.

    front_end_options_test.py --build BUILD --source SOURCE --recorder LIB
                              --benchmarks ON|OFF [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402

BUILD = RECORDER = None
BENCHMARKS = False

SWMGMT = "tools/swmgmt/swmgmt"
SWMGMT_PLAIN = "tools/swmgmt/swmgmt-plain"
AGENT = "tools/agentx/swmgmt-agentx"
AGENT_PLAIN = "tools/agentx/swmgmt-agentx-plain"


def program(path):
    return os.path.join(BUILD, path)


def run(argv, env=None):
    return subprocess.run(argv, env=env, capture_output=True, text=True,
                          errors="replace", timeout=30)


def message(prog, stderr):
    """The one line of stderr without the program's prefix."""
    lines = stderr.splitlines()
    assert len(lines) == 1, stderr
    # A plain build goes by its program's name.
    prefix = os.path.basename(prog).replace("-plain", "") + ": "
    assert lines[0].startswith(prefix), stderr
    return lines[0][len(prefix):]


class Options(unittest.TestCase):
    """What each program makes of its command line."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="front-end-options-", dir="/tmp")
        cls.switch = os.path.join(cls.dir, "switch.conf")
        with open(cls.switch, "w") as f:
            f.write("# the simulated switch's defaults\nvdc-id 1\n")
        cls.lab = L.Lab(BUILD, ".", switch_conf=cls.switch)
        cls.addClassCleanup(cls.lab.close)
        cls.lab.start_snmpd()

    def recorded_env(self):
        record = tempfile.mktemp(prefix="handles-", dir=self.dir)
        env = dict(self.lab.env, LD_PRELOAD=RECORDER, HANDLE_RECORD=record)
        return env, record

    @staticmethod
    def handles(record):
        with open(record) as f:
            return [int(line) for line in f]

    def agent_argv(self, path, *extra, switch=True):
        argv = [program(path), "-x", self.lab.socket, "--local-wwn",
                L.LOCAL_WWN]
        if switch:
            argv += ["--switch", self.switch]
        return argv + list(extra)

    def swmgmt_handles(self, path, spelling, switch=True):
        env, record = self.recorded_env()
        argv = [program(path)] + (["--switch", self.switch] if switch else [])
        r = run(argv + ["-H", spelling, "supervisor"], env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.handles(record)

    def agent_handles(self, path, spelling, switch=True):
        env, record = self.recorded_env()
        self.lab.agent = L.Daemon(
            os.path.basename(path),
            self.agent_argv(path, "-H", spelling, switch=switch), env,
            os.path.join(self.dir, "agentx.log"))
        try:
            self.lab.wait_for_agent()
            r = self.lab.client("snmpget", L.ENTERPRISE + ".1.1.1.0",
                                mib=False)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("INTEGER: 5", r.stdout)
        finally:
            self.assertEqual(self.lab.stop("agent"), 0)
        return self.handles(record)

    def test_handle_read_alike_at_the_platform(self):
        # 010 is ten for every tool, never strtoull's octal eight.
        pairs = ((SWMGMT, AGENT, True), (SWMGMT_PLAIN, AGENT_PLAIN, False))
        for spelling, handle in (("010", 10), ("0x10", 16),
                                 ("4294967295", 4294967295)):
            for swmgmt, agent, switch in pairs:
                with self.subTest(spelling=spelling, agent=agent):
                    seen = self.swmgmt_handles(swmgmt, spelling, switch)
                    self.assertTrue(seen)
                    self.assertEqual(set(seen), {handle})
                    seen = self.agent_handles(agent, spelling, switch)
                    self.assertTrue(seen)
                    self.assertEqual(set(seen), {handle})

    def test_bad_handles_refused_alike(self):
        for spelling in ("-1", "4294967296", "x", "0x", "+1", " 1", "1 ", ""):
            with self.subTest(spelling=spelling):
                s = run([program(SWMGMT), "--switch", self.switch, "-H",
                         spelling, "supervisor"])
                a = run(self.agent_argv(AGENT, "-H", spelling))
                self.assertEqual((s.returncode, a.returncode), (2, 2),
                                 (s.stderr, a.stderr))
                self.assertIn("--handle", message(SWMGMT, s.stderr))
                self.assertIn("--handle", message(AGENT, a.stderr))

    def test_switch_descriptions_refused_alike(self):
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        bad_line = os.path.join(self.dir, "bad-line.conf")
        with open(bad_line, "w") as f:
            f.write("vdc-id 1\nfrobnicate 3\n")
        cases = {"/tmp": "not a regular file",
                 folder: "not a regular file",
                 fifo: "not a regular file",
                 os.path.join(self.dir, "absent.conf"): "No such file",
                 bad_line: "bad-line.conf:2"}
        if os.geteuid() != 0:
            unreadable = os.path.join(self.dir, "unreadable.conf")
            with open(unreadable, "w") as f:
                f.write("vdc-id 1\n")
            os.chmod(unreadable, 0)
            cases[unreadable] = "Permission denied"
        for path, why in cases.items():
            with self.subTest(path=path):
                s = run([program(SWMGMT), "--switch", path, "supervisor"])
                a = run([program(AGENT), "-x", self.lab.socket,
                         "--local-wwn", L.LOCAL_WWN, "--switch", path])
                self.assertEqual((s.returncode, a.returncode), (2, 2),
                                 (s.stderr, a.stderr))
                self.assertEqual(message(AGENT, a.stderr),
                                 message(SWMGMT, s.stderr))
                self.assertIn(why, message(AGENT, a.stderr))
        # A valid description is served, through the environment too.
        env = dict(self.lab.env, SWMGMT_SWITCH=self.switch)
        self.lab.agent = L.Daemon("swmgmt-agentx", self.agent_argv(
            AGENT, switch=False), env, os.path.join(self.dir, "agentx.log"))
        self.lab.wait_for_agent()
        self.assertEqual(self.lab.stop("agent"), 0)

    def test_plain_builds_version_help_and_no_switch(self):
        s = run([program(SWMGMT_PLAIN), "--version"])
        a = run([program(AGENT_PLAIN), "--version"])
        self.assertEqual((s.returncode, a.returncode), (0, 0))
        self.assertTrue(s.stdout.startswith("swmgmt 1."), s.stdout)
        self.assertIn("(the switch's platform)", s.stdout)
        self.assertEqual(a.stdout, "swmgmt-agentx" + s.stdout[len("swmgmt"):])
        sim = run([program(AGENT), "-V"])
        self.assertEqual(sim.stdout, a.stdout.replace(
            "the switch's platform", "the simulated platform"))

        for path in (AGENT_PLAIN, AGENT):
            with self.subTest(path=path):
                h = run([program(path), "--help"])
                self.assertEqual(h.returncode, 0, h.stderr)
                self.assertEqual(run([program(path), "-h"]).stdout, h.stdout)
                for option in ("-H,--handle N", "-x SOCKET",
                               "-w,--local-wwn WWN", "-V,--version"):
                    self.assertIn(option, h.stdout)
                self.assertEqual("--switch" in h.stdout, path == AGENT)
                # The benchmark's tables only in a benchmark build.
                self.assertEqual("--static-copy" in h.stdout, BENCHMARKS)

        for path, argv in ((SWMGMT_PLAIN, ["supervisor"]),
                           (AGENT_PLAIN, self.agent_argv(AGENT_PLAIN, switch=False)[1:])):
            with self.subTest(path=path):
                r = run([program(path), "--switch", self.switch] + argv)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("--switch", message(path, r.stderr))


def main():
    global BUILD, RECORDER, BENCHMARKS
    BUILD, args, rest = L.test_arguments("--recorder", "--benchmarks")
    RECORDER = os.path.join(".", os.path.relpath(args.recorder, args.source))
    BENCHMARKS = args.benchmarks.upper() in ("1", "ON", "TRUE", "YES")
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
