"""The subagent's notifications under load (labels events, snmp): 5,000
archives of 1,000 processes renamed into the core directory at once while
Net-SNMP's snmpget asks the master for sysUpTime.0 and the subagent's
coreArchivesCreated.0 over and over: every GET is answered within the
docs/events.md's bound, every archive is notified once (or counted in a summary)
through the private snmpd's trap sink to Debian's snmptrapd, and the
counters agree; SIGTERM while thousands are still to go ends the subagent
within its bound; a syslog receiver (a unix datagram socket) that never
reads costs the notifications nothing, and the messages it did not take
are counted; with --notify-limit 1, a second archive of a process is told
only by the summary, after the minute.  Runs inside scripts/netns.sh, each
case on a core directory of its own.

    notify_burst_test.py --build BUILD --source SOURCE
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__) or ".")
import snmp_lab as L  # noqa: E402
import trap_receiver as R  # noqa: E402

BUILD = SOURCE = None

N = R.NOTIFICATIONS
CREATED, SUMMARY = N + ".1", N + ".5"
CORE_PATH = "." + L.ENTERPRISE + ".1.2.3.1.7."
ARCHIVES_CREATED = "." + L.ENTERPRISE + ".1.2.5.0"
SUPPRESSED = "." + L.ENTERPRISE + ".1.2.7.0"
DROPPED = "." + L.ENTERPRISE + ".1.2.16.0"
# The notifications the subagent keeps while the master is away (the
# docs/events.md's bound).
MAX_WAITING = 1000
SUPPRESSED_PROCESS = "." + L.ENTERPRISE + ".1.2.8.0"
SUPPRESSED_COUNT = "." + L.ENTERPRISE + ".1.2.9.0"
# The promises of docs/events.md: the master answers a GET within GET_BOUND seconds
# while the subagent sends a burst, and the subagent ends within STOP_BOUND
# seconds of SIGTERM whatever is still to be sent.
GET_BOUND = 2.0
STOP_BOUND = 2.0


def own_switch(folder):
    """The sample's switch description with its core directory at
    folder/cores (made empty): the description's path and the folder."""
    cores = os.path.join(folder, "cores")
    os.makedirs(cores)
    conf = os.path.join(folder, "switch.conf")
    with open("/tmp/switch/switch.conf") as f:
        sample = f.read()
    with open(conf, "w") as f:
        f.write(sample + "directory 6 %s\n" % cores)  # the later one wins
    return conf, cores


def stage(folder, processes, each, first_pid, prefix="burst"):
    """each archives of every one of processes processes (modules 1 to 3,
    named prefix and a number), written in folder/staging: their names."""
    staging = os.path.join(folder, "staging")
    os.makedirs(staging, exist_ok=True)
    names = []
    for k in range(processes):
        for j in range(each):
            name = "core_0x%x02_%s%d_log.%d.tar.gz" % (
                1 + k % 3, prefix, k, first_pid + k * each + j)
            with open(os.path.join(staging, name), "wb") as f:
                f.write(b"x" * 100)
            names.append(name)
    return staging, names


class Getter(threading.Thread):
    """snmpget of sysUpTime.0 and coreArchivesCreated.0, one after another
    until stopped; each answer's time, and every one that failed."""

    def __init__(self, lab):
        super().__init__(daemon=True)
        self.lab = lab
        self.halt = threading.Event()
        self.times = []
        self.failed = []

    def run(self):
        while not self.halt.is_set():
            started = time.monotonic()
            r = self.lab.client("snmpget", "-On", L.SYS_UPTIME,
                                ARCHIVES_CREATED, mib=False,
                                timeout=GET_BOUND, retries=0)
            took = time.monotonic() - started
            lines = r.stdout.splitlines()
            if (r.returncode != 0 or len(lines) != 2 or
                    "Counter32" not in lines[1]):
                self.failed.append((took, r.returncode, r.stdout, r.stderr))
            self.times.append(took)

    def stop(self):
        self.halt.set()
        self.join(GET_BOUND * 4 + 30)


class Burst(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        L.stage_sample_switch(BUILD, SOURCE)
        cls.lab = L.Lab(BUILD, SOURCE)
        cls.rx = R.TrapReceiver(cls.lab)
        cls.lab.snmpd_extra = "trap2sink 127.0.0.1:%d %s\n" % (
            cls.rx.port, R.TRAP_COMMUNITY)
        cls.lab._write_snmpd_conf()
        cls.rx.start()
        cls.lab.start_snmpd()

    @classmethod
    def tearDownClass(cls):
        statuses = cls.lab.close() + [cls.rx.stop()]
        assert statuses[1:] == [0, 0], (statuses, cls.lab.stopped)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.lab.dir)
        self.conf, self.cores = own_switch(self.folder)

    def tearDown(self):
        if self.lab.agent is not None:
            agent = self.lab.agent
            self.assertEqual(self.lab.stop("agent"), 0, agent.log())

    def counters(self):
        r = self.lab.client("snmpget", "-On", ARCHIVES_CREATED, SUPPRESSED,
                            DROPPED, mib=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [int(line.split()[-1]) for line in r.stdout.splitlines()]

    def created_paths(self):
        """The corePath of every coreArchiveCreated received so far under
        this case's core directory."""
        out = []
        for n in self.rx.notifications():
            if n.trap.endswith(CREATED):
                path = n.value(CORE_PATH).split(": ", 1)[-1]
                if path.startswith(self.cores + "/"):
                    out.append(path)
        return out

    def wait_for(self, done, limit, step=0.5):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and not done():
            time.sleep(step)
        return done()

    def test_1_burst_keeps_the_master_answering(self):
        staging, names = stage(self.folder, 1000, 5, 10000)
        self.lab.start_agent(switch_conf=self.conf)
        before = self.counters()
        getter = Getter(self.lab)
        getter.start()
        try:
            for name in names:
                os.rename(os.path.join(staging, name),
                          os.path.join(self.cores, name))
            # The bound is the work's: a few milliseconds a notification
            # through the master, with room for a loaded machine.
            self.wait_for(lambda: len(self.created_paths()) >= len(names),
                          60 + 0.05 * len(names))
        finally:
            getter.stop()
        self.assertEqual(getter.failed, [], "GETs not answered within %.1f s"
                         % GET_BOUND)
        self.assertGreater(len(getter.times), 0)
        # Every archive told once: five of each process, the limit's five.
        paths = self.created_paths()
        self.assertEqual(sorted(paths),
                         sorted(os.path.join(self.cores, n) for n in names))
        after = self.counters()
        # None dropped: the master was there, the burst waited for it.
        self.assertEqual([after[0] - before[0], after[1] - before[1],
                          after[2]], [len(names), 0, 0])

    def test_2_sigterm_with_thousands_to_send(self):
        staging, names = stage(self.folder, 1000, 5, 30000)
        self.lab.start_agent(switch_conf=self.conf)
        for name in names:
            os.rename(os.path.join(staging, name),
                      os.path.join(self.cores, name))
        # Sending has begun.
        self.assertTrue(self.wait_for(lambda: len(self.created_paths()) > 0,
                                      60, step=0.05))
        agent = self.lab.agent
        agent.proc.send_signal(signal.SIGTERM)
        try:
            agent.proc.wait(STOP_BOUND)
        except subprocess.TimeoutExpired:
            self.fail("not ended within %.1f s of SIGTERM" % STOP_BOUND)
        self.assertEqual(self.lab.stop("agent"), 0)

    def test_3_syslog_receiver_that_never_reads(self):
        receiver = os.path.join(self.folder, "syslog.sock")
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sink:
            sink.bind(receiver)
            self.lab.start_agent(["--syslog=" + receiver],
                                 switch_conf=self.conf)
            staging, names = stage(self.folder, 40, 1, 50000)
            getter = Getter(self.lab)
            getter.start()
            try:
                for name in names:
                    os.rename(os.path.join(staging, name),
                              os.path.join(self.cores, name))
                self.wait_for(lambda: len(self.created_paths()) >=
                              len(names), 60)
            finally:
                getter.stop()
            self.assertEqual(getter.failed, [])
            self.assertEqual(len(self.created_paths()), len(names))
            agent = self.lab.agent
            self.assertEqual(self.lab.stop("agent"), 0)
            sink.setblocking(False)
            taken = 0
            try:
                while sink.recv(65536):
                    taken += 1
            except BlockingIOError:
                pass
        log = agent.log()
        # The failure told once; the messages the receiver did not take
        # counted at the end.
        self.assertEqual(log.count("syslog " + receiver + ":"), 2, log)
        self.assertLess(taken, len(names))
        self.assertIn("syslog %s: %d messages dropped" %
                      (receiver, len(names) - taken), log)

    def test_4_limit_one_then_the_summary_after_the_minute(self):
        self.lab.start_agent(["--notify-limit", "1"], switch_conf=self.conf)
        staging, names = stage(self.folder, 1, 2, 70000)
        for name in names:
            os.rename(os.path.join(staging, name),
                      os.path.join(self.cores, name))
        self.assertTrue(self.wait_for(lambda: self.created_paths(), 30,
                                      step=0.05))
        told = time.monotonic()

        def summaries():
            return [n for n in self.rx.notifications()
                    if n.trap.endswith(SUMMARY) and
                    "burst0" in n.value(SUPPRESSED_PROCESS)]
        # Nothing more until the minute is over, then the summary of the
        # one suppressed.
        self.assertTrue(self.wait_for(summaries, 60 + 30, step=0.2))
        self.assertGreater(time.monotonic() - told, 50)
        self.assertEqual(len(self.created_paths()), 1)
        found = summaries()
        self.assertEqual(len(found), 1, found)
        self.assertEqual(int(found[0].value(SUPPRESSED_COUNT).split()[-1]), 1)
        self.assertEqual(self.counters(), [2, 1, 0])

    def test_5_master_away_keeps_the_newest_and_counts_the_rest(self):
        # While the master is away: one more archive than notifications are
        # kept (one of each process, none limited), then, once the first is
        # dropped, more: the oldest are dropped and counted, the newest
        # wait and go, in order, once the master is back.
        self.lab.start_agent(switch_conf=self.conf)
        staging, early = stage(self.folder, MAX_WAITING + 1, 1, 90000,
                               prefix="early")
        late = stage(self.folder, 199, 1, 95000, prefix="late")[1]
        self.assertEqual(self.lab.stop("snmpd"), 0)
        for name in early:
            os.rename(os.path.join(staging, name),
                      os.path.join(self.cores, name))
        agent = self.lab.agent
        self.assertTrue(self.wait_for(
            lambda: "the oldest are dropped" in agent.log(), 60, step=0.1),
            agent.log())
        for name in late:
            os.rename(os.path.join(staging, name),
                      os.path.join(self.cores, name))
        self.lab.start_snmpd()
        self.lab.wait_for_agent()
        names = early + late

        def settled():
            created, suppressed, dropped = self.counters()
            return (created == len(names) and
                    len(self.created_paths()) + dropped == len(names))
        self.assertTrue(self.wait_for(settled, 60 + 0.05 * len(names)),
                        (self.counters(), len(self.created_paths())))
        created, suppressed, dropped = self.counters()
        self.assertEqual(suppressed, 0)
        self.assertGreater(dropped, 0)
        got = self.created_paths()
        self.assertEqual(len(set(got)), len(got), "each once")
        self.assertLessEqual(len(got), MAX_WAITING)
        # Every late one went, after every early one that did; the dropped
        # are early ones.
        path = lambda n: os.path.join(self.cores, n)  # noqa: E731
        late_paths = [path(n) for n in late]
        self.assertEqual(sorted(got[len(got) - len(late):]), sorted(late_paths))
        self.assertTrue(set(got[:len(got) - len(late)]) <=
                        {path(n) for n in early})
        self.assertIn("%d notifications dropped while the master agent was "
                      "away" % dropped, agent.log())


def main():
    global BUILD, SOURCE
    BUILD, args, rest = L.test_arguments()
    SOURCE = "."
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
