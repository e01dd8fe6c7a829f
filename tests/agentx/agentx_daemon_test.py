#!/usr/bin/env python3
"""swmgmt-agentx as a daemon: it exits 0 on SIGTERM whatever became of its
master (connected, never connected, gone), writes no Net-SNMP persistent
state unless --persistent-dir names a folder, keeps a --pid-file while it
runs, and logs through Net-SNMP's -L options, a failed connection with its
reason; and the client lines of docs/snmp.md (-M +DIR -m SWMGMT-MIB, under the
distribution's Net-SNMP set-up) print no error.  Runs inside scripts/netns.sh (a private mount namespace: the
default persistent folder is covered there by an empty tmpfs and watched).

    agentx_daemon_test.py --build BUILD --source SOURCE [unittest arguments]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402

BUILD = SOURCE = None

# Net-SNMP's compiled-in persistent folder, used when SNMP_PERSISTENT_DIR
# is not set (as docs/snmp.md starts the subagent).
DEFAULT_PERSISTENT_DIR = "/var/lib/snmp"


# How long the subagent may take to log what it does: a lost master is
# noticed at the next ping (every second), under 1.5 s on a quiet machine;
# twenty times that.
LOGGED = 30.0


def wait_for(predicate, what, timeout=LOGGED):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def files_under(d):
    """Every path below d (empty for a missing folder)."""
    found = []
    for root, dirs, files in os.walk(d):
        found += [os.path.join(root, n) for n in dirs + files]
    return sorted(found)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Daemon(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        L.stage_sample_switch(BUILD, SOURCE)
        # The default persistent folder, in this namespace only, is an empty
        # tmpfs: whatever the subagent wrote there would show.
        cls.default_covered = False
        if os.path.isdir(DEFAULT_PERSISTENT_DIR):
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755",
                            "swmgmt-test-snmp", DEFAULT_PERSISTENT_DIR],
                           check=True)
            cls.default_covered = True

    @classmethod
    def tearDownClass(cls):
        if cls.default_covered:
            subprocess.run(["umount", DEFAULT_PERSISTENT_DIR], check=True)

    def setUp(self):
        self.lab = L.Lab(BUILD, SOURCE)
        self.addCleanup(self.lab.close)
        self.dir = tempfile.mkdtemp(prefix="agentx-daemon-", dir=self.lab.dir)
        self.log = os.path.join(self.dir, "agentx.log")
        # Folders of the subagent's own, empty: nothing may appear in them.
        self.home = os.path.join(self.dir, "home")
        self.env_persist = os.path.join(self.dir, "env-persist")
        for d in (self.home, self.env_persist):
            os.mkdir(d)

    def agent_env(self, persistent_env=True):
        env = dict(self.lab.env, HOME=self.home)
        del env["MIBS"]  # as an operator starts it
        if persistent_env:
            env["SNMP_PERSISTENT_DIR"] = self.env_persist
        else:
            del env["SNMP_PERSISTENT_DIR"]
        return env

    def start(self, *extra, env=None):
        argv = [os.path.join(BUILD, "tools/agentx/swmgmt-agentx"),
                "-x", self.lab.socket, "--local-wwn", L.LOCAL_WWN,
                "--switch", self.lab.switch_conf, "-Lf", self.log] + list(extra)
        self.lab.agent = L.Daemon("swmgmt-agentx", argv,
                                  env or self.agent_env(),
                                  os.path.join(self.dir, "agentx.out"))
        return self.lab.agent

    def stop_agent(self):
        # Stopped by TERM within the lab's wait, not killed after it.
        status = self.lab.stop("agent")
        self.assertFalse(self.lab.stopped[-1][2], "killed: " + read(self.log))
        return status

    def assert_nothing_persisted(self):
        self.assertEqual(files_under(self.home), [])
        self.assertEqual(files_under(self.env_persist), [])
        if self.default_covered:
            self.assertEqual(files_under(DEFAULT_PERSISTENT_DIR), [])
        else:
            self.assertFalse(os.path.exists(DEFAULT_PERSISTENT_DIR))

    # ---- SIGTERM in every state ----------------------------------------------

    def test_never_connected_logs_the_reason_and_stops_cleanly(self):
        agent = self.start()
        wait_for(lambda: "cannot connect" in read(self.log), "the failure")
        # Retried every second, told once.
        time.sleep(1.5)
        log = read(self.log)
        self.assertIn("cannot connect to the master at %s: No such file or "
                      "directory" % self.lab.socket, log)
        self.assertEqual(log.count("cannot connect"), 1, log)
        self.assertNotIn("serving", log)
        self.assertTrue(agent.running())
        self.assertEqual(self.stop_agent(), 0)
        self.assert_nothing_persisted()
        # -Lf: the log file alone, nothing on standard error.
        self.assertEqual(read(os.path.join(self.dir, "agentx.out")), "")

    def test_connected_pid_file_and_stop(self):
        pid_file = os.path.join(self.dir, "agentx.pid")
        self.lab.start_snmpd()
        for persistent_env in (True, False):
            with self.subTest(SNMP_PERSISTENT_DIR=persistent_env):
                agent = self.start("--pid-file", pid_file,
                                   env=self.agent_env(persistent_env))
                self.lab.wait_for_agent()
                wait_for(lambda: "serving" in read(self.log), "serving")
                self.assertEqual(read(pid_file), "%d\n" % agent.proc.pid)
                self.assertEqual(self.stop_agent(), 0)
                self.assertFalse(os.path.exists(pid_file))
                self.assertIn("serving SWMGMT-MIB to the master at " +
                              self.lab.socket, read(self.log))
                self.assertNotIn("cannot connect", read(self.log))
                self.assert_nothing_persisted()

    def test_master_gone_then_sigterm_exits_0(self):
        # The master dies without closing the session (KILL) or closes it
        # (TERM); the subagent is stopped at once, before its ping notices,
        # when its goodbye meets a dead socket (which must not kill it with
        # SIGPIPE), or once it has noticed and logged it.
        for how in (signal.SIGKILL, signal.SIGTERM):
            for noticed in (False, True):
                with self.subTest(master_stopped_by=how.name, noticed=noticed):
                    open(self.log, "w").close()
                    self.lab.start_snmpd()
                    self.start()
                    self.lab.wait_for_agent()
                    self.lab.snmpd.proc.send_signal(how)
                    self.lab.snmpd.proc.wait(10)
                    self.lab.stop("snmpd")
                    if noticed:
                        wait_for(lambda: "lost the master" in read(self.log),
                                 "the lost master")
                        wait_for(lambda: "cannot connect to the master at %s:"
                                 % self.lab.socket in read(self.log),
                                 "the reason of the failed reconnection")
                    self.assertEqual(self.stop_agent(), 0)
                    self.assert_nothing_persisted()

    def test_log_reader_gone_then_sigterm_exits_0(self):
        # Logging to standard error, a pipe whose reader went away: every
        # line written after that (the lost master, the stop) fails with
        # EPIPE, which must not kill the subagent with SIGPIPE.  The same
        # lines also go to a file, which tells when the lost master was
        # logged.
        self.lab.start_snmpd()
        read_end, write_end = os.pipe()
        argv = [os.path.join(BUILD, "tools/agentx/swmgmt-agentx"),
                "-x", self.lab.socket, "--local-wwn", L.LOCAL_WWN,
                "--switch", self.lab.switch_conf, "-Le", "-Lf", self.log]
        agent = subprocess.Popen(argv, env=self.agent_env(),
                                 stdin=subprocess.DEVNULL, stdout=write_end,
                                 stderr=write_end,
                                 preexec_fn=L._term_with_parent)
        os.close(write_end)
        try:
            wait_for(self.lab.serving, "the subagent registered")
            os.close(read_end)
            read_end = None
            self.assertEqual(self.lab.stop("snmpd"), 0)
            wait_for(lambda: "lost the master" in read(self.log),
                     "the lost master")
            self.assertIsNone(agent.poll(), "died: %s" % agent.returncode)
            agent.send_signal(signal.SIGTERM)
            self.assertEqual(agent.wait(L.STOP_WAIT), 0)
        finally:
            if read_end is not None:
                os.close(read_end)
            if agent.poll() is None:
                agent.kill()
                agent.wait()

    # ---- persistent state where asked -------------------------------------------

    def test_persistent_dir_holds_the_state(self):
        kept = os.path.join(self.dir, "kept")
        os.mkdir(kept)
        self.lab.start_snmpd()
        self.start("--persistent-dir", kept)
        self.lab.wait_for_agent()
        self.assertEqual(self.stop_agent(), 0)
        self.assertTrue(files_under(kept), "nothing kept in --persistent-dir")
        self.assert_nothing_persisted()

    # ---- refusals ------------------------------------------------------------------

    def test_refusals(self):
        cases = [
            # options, exit status, what stderr says
            (["--pid-file", os.path.join(self.dir, "no/such/agentx.pid")], 1,
             "no/such/agentx.pid: No such file or directory"),
            (["--persistent-dir", os.path.join(self.dir, "missing")], 2,
             "missing"),
            (["-Lx"], 2, "-L x: not a logging option"),
        ]
        self.lab.start_snmpd()
        for extra, status, said in cases:
            with self.subTest(extra=extra):
                argv = [os.path.join(BUILD, "tools/agentx/swmgmt-agentx"),
                        "-x", self.lab.socket, "--local-wwn", L.LOCAL_WWN,
                        "--switch", self.lab.switch_conf] + extra
                r = subprocess.run(argv, env=self.agent_env(),
                                   capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(said, r.stderr)
        self.assert_nothing_persisted()


class ClientLines(unittest.TestCase):

    def test_readme_client_lines_print_no_error(self):
        L.stage_sample_switch(BUILD, SOURCE)
        lab = L.Lab(BUILD, SOURCE)
        self.addCleanup(lab.close)
        lab.start_snmpd()
        lab.start_agent()
        for tool, v3, args, shows in (
                ("snmpwalk", False, ["SWMGMT-MIB::coreTable"],
                 "SWMGMT-MIB::corePath."),
                ("snmpbulkwalk", True, ["SWMGMT-MIB::fabricTable"],
                 "SWMGMT-MIB::fabricReasonText."),
                ("snmptable", False, ["-Cf", " | ", "-Ci",
                                      "SWMGMT-MIB::coreTable"],
                 "index | coreInstance | coreModule"),
                ("snmpget", False, ["SWMGMT-MIB::supState.0"],
                 "SWMGMT-MIB::supState.0 = ")):
            with self.subTest(tool=tool):
                r = lab.client(tool, *args, v3=v3, stock=True)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertIn(shows, r.stdout)


def main():
    global BUILD, SOURCE
    BUILD, _, rest = L.test_arguments()
    SOURCE = "."
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
