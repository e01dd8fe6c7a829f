#!/usr/bin/env python3
"""swmgmt.so inside snmpd, where it differs from the subagent: its options
come from snmpd's environment and are refused as the subagent's command
line refuses them (told in snmpd's log, nothing registered, snmpd still
serving); and it is unloaded and loaded again through UCD-DLMOD-MIB while
snmpd runs: deinit_swmgmt takes every object away, init_swmgmt serves the
same answers again.  Runs inside scripts/netns.sh.

    module_test.py --build BUILD --source SOURCE [unittest arguments]
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402

BUILD = SOURCE = None

# UCD-DLMOD-MIB: dlmodName and dlmodStatus (loaded 1, unloaded 2, load 4,
# unload 5) of dlmodTable.
DLMOD_NAME = "1.3.6.1.4.1.2021.13.14.2.1.2"
DLMOD_STATUS = "1.3.6.1.4.1.2021.13.14.2.1.5"
DLMOD_COMMUNITY = "swmgmt-dlmod"
# coreCounterDiscontinuityTime.0
DISCONTINUITY = L.ENTERPRISE + ".1.2.15.0"


def walk(lab, root):
    r = lab.client("snmpbulkwalk", "-On", root, mib=False, timeout=5)
    assert r.returncode == 0, r.stderr
    return [line for line in r.stdout.splitlines()
            if line.startswith("." + root + ".")]


class Environment(unittest.TestCase):
    """A variable that does not pass: snmpd logs why and serves the rest."""

    CASES = [  # variables, what the log tells
        ({"SWMGMT_LOCAL_WWN": None}, "--local-wwn is required"),
        ({"SWMGMT_LOCAL_WWN": "20:00:00"},
         "--local-wwn '20:00:00' is not a WWN"),
        ({"SWMGMT_LOCAL_WWN": "0"}, "--local-wwn '0' is not a WWN"),
        ({"SWMGMT_POLL_INTERVAL": "0"}, "--poll-interval"),
        ({"SWMGMT_NOTIFY_LIMIT": "many"}, "--notify-limit"),
        ({"SWMGMT_HANDLE": "0x1g"}, "--handle = 0x1g"),
        ({"SWMGMT_SWITCH": "/tmp/no-such-switch.conf"},
         "--switch '/tmp/no-such-switch.conf'"),
    ]

    def test_refused_variables(self):
        L.stage_sample_switch(BUILD, SOURCE)
        for variables, told in self.CASES:
            with self.subTest(variables=variables):
                lab = L.Lab(BUILD, SOURCE, form=L.MODULE)
                try:
                    lab.start_module(variables)
                    self.assertEqual(walk(lab, L.ENTERPRISE), [])
                    r = lab.client("snmpget", L.SYS_UPTIME, mib=False)
                    self.assertIn("Timeticks", r.stdout, r.stderr)
                finally:
                    statuses = lab.close()
                log = lab.snmpd_log()
                refused = [line for line in log.splitlines() if line.startswith(
                    "swmgmt: not serving SWMGMT-MIB: ")]
                self.assertEqual(len(refused), 1, log)
                self.assertIn(told, refused[0])
                self.assertNotIn("swmgmt: serving", log)
                self.assertEqual(statuses, [0, 0], log)

    def test_refused_as_the_subagent_refuses_its_options(self):
        # Each variable, empty or not, is refused in the very words the
        # subagent's command line refuses its option with.
        L.stage_sample_switch(BUILD, SOURCE)
        options = {v: o for o, v in L.MODULE_VARIABLES.items()
                   if o.startswith("--")}
        options["SWMGMT_LOCAL_WWN"] = "--local-wwn"
        cases = [(variable, "") for variable in sorted(options)] + [
            ("SWMGMT_HANDLE", "0x1g"), ("SWMGMT_NOTIFY_LIMIT", "many"),
            ("SWMGMT_POLL_INTERVAL", "0"), ("SWMGMT_LOCAL_WWN", "20:00")]
        for variable, value in cases:
            with self.subTest(variable=variable, value=value):
                option = options[variable]
                lab = L.Lab(BUILD, SOURCE, form=L.MODULE)
                try:
                    lab.start_module({variable: value})
                    self.assertFalse(lab.serving())
                finally:
                    statuses = lab.close()
                self.assertEqual(statuses, [0, 0], lab.snmpd_log())
                refused = [line[len(self.REFUSED):] for line in
                           lab.snmpd_log().splitlines()
                           if line.startswith(self.REFUSED)]
                self.assertEqual(len(refused), 1, lab.snmpd_log())
                words = [option, ""] if value == "" else [option + "=" + value]
                if variable != "SWMGMT_LOCAL_WWN":
                    words = ["-w", L.LOCAL_WWN] + words
                r = subprocess.run(
                    [os.path.join(BUILD, "tools/agentx/swmgmt-agentx"), "-x",
                     os.path.join(lab.dir, "none.sock"), "--switch",
                     lab.switch_conf] + words,
                    capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2, r.stderr)
                told = r.stderr.strip()
                self.assertTrue(told.startswith("swmgmt-agentx: "), told)
                told = told[len("swmgmt-agentx: "):]
                told = told[:told.rfind(" (try '")] if " (try '" in told \
                    else told
                self.assertEqual(refused[0], told)

    REFUSED = "swmgmt: not serving SWMGMT-MIB: "

    def test_variables_taken(self):
        # The handle and the poll interval as the subagent's options read
        # them (010 is ten), the table served.
        L.stage_sample_switch(BUILD, SOURCE)
        lab = L.Lab(BUILD, SOURCE, form=L.MODULE)
        try:
            lab.start_agent(["-H", "010", "--poll-interval", "3600",
                             "--notify-limit", "1"])
            self.assertTrue(walk(lab, L.ENTERPRISE + ".1.2.3"))
        finally:
            self.assertEqual(lab.close(), [0, 0], lab.snmpd_log())
        self.assertIn("swmgmt: serving SWMGMT-MIB", lab.snmpd_log())


class Reload(unittest.TestCase):
    """Unloaded and loaded again through UCD-DLMOD-MIB."""

    def test_unload_and_load_again(self):
        L.stage_sample_switch(BUILD, SOURCE)
        lab = L.Lab(BUILD, SOURCE, form=L.MODULE, snmpd_extra=(
            "rwcommunity %s 127.0.0.1 .1.3.6.1.4.1.2021.13.14\n" %
            DLMOD_COMMUNITY))
        try:
            lab.start_agent()
            served = walk(lab, L.ENTERPRISE)
            self.assertGreater(len(served), 100)
            index = self.module_index(lab)
            self.assertGreater(self.inotify_descriptors(lab), 0)
            for status, after, answer in ((5, [], 2), (4, served, 1),
                                          (5, [], 2), (4, served, 1)):
                before = self.uptime(lab)
                self.set_status(lab, index, status)
                self.assertEqual(self.status(lab, index), answer)
                if answer == 1:
                    # Loaded again: its counters start at 0 from now on.
                    when = self.uptime(lab, DISCONTINUITY)
                    self.assertTrue(before <= when <= self.uptime(lab),
                                    (before, when))
                now = walk(lab, L.ENTERPRISE)
                self.assertEqual(self.stable(now), self.stable(after))
                # Unloaded, the module's and the library's watches are
                # closed (snmpd itself watches nothing).
                if answer == 2:
                    self.assertEqual(self.inotify_descriptors(lab), 0)
        finally:
            statuses = lab.close()
        self.assertEqual(statuses, [0, 0], lab.snmpd_log())
        self.assertEqual(lab.snmpd_log().count("swmgmt: serving SWMGMT-MIB"),
                         3)

    @staticmethod
    def stable(lines):
        # coreTableLastChange and fabricTableLastChange (TimeStamp) are
        # the agent's uptime at a change: they differ after a reload.
        return [line for line in lines if "Timeticks" not in line]

    @staticmethod
    def inotify_descriptors(lab):
        fds = "/proc/%d/fd" % lab.snmpd.proc.pid
        return sum(1 for fd in os.listdir(fds)
                   if os.readlink(os.path.join(fds, fd)) == "anon_inode:inotify")

    @staticmethod
    def uptime(lab, oid=L.SYS_UPTIME):
        """A TimeTicks scalar (sysUpTime.0 by default) in ticks."""
        r = lab.client("snmpget", "-Oqvt", oid, mib=False)
        assert r.returncode == 0, r.stderr
        return int(r.stdout.strip())

    @staticmethod
    def module_index(lab):
        for line in walk(lab, DLMOD_NAME):
            oid, value = line.split(" = ", 1)
            if value == 'STRING: "swmgmt"':
                return oid.rsplit(".", 1)[1]
        raise AssertionError("no dlmod entry for swmgmt")

    @staticmethod
    def status(lab, index):
        r = lab.client("snmpget", "-Oqv", "%s.%s" % (DLMOD_STATUS, index),
                       mib=False)
        return int(r.stdout.strip())

    @staticmethod
    def set_status(lab, index, status):
        r = subprocess.run(
            ["snmpset", "-v2c", "-c", DLMOD_COMMUNITY, "-M", lab.mib_dir,
             "-m", "", lab.target, "%s.%s" % (DLMOD_STATUS, index), "i",
             str(status)], env=lab.env, capture_output=True, text=True,
            timeout=30)
        assert r.returncode == 0, r.stderr


def main():
    global BUILD, SOURCE
    BUILD, _, rest = L.test_arguments()
    SOURCE = "."
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
