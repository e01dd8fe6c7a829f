"""A private SNMP set-up for the subagent: a snmpd master agent from a
configuration in a temporary folder, listening on 127.0.0.1 only, and
swmgmt-agentx on its AgentX socket; Net-SNMP's clients and swmgmt run
against them.  Used by the snmp tests, scripts/snmp-demo.sh and the
benchmark, always inside scripts/netns.sh (a fresh network namespace and
the sandbox's fresh /tmp and /mnt).

Every Net-SNMP process gets SNMPCONFPATH, SNMP_PERSISTENT_DIR and MIBS=
pointing into the temporary folder, so nothing is read from or written to
the host's Net-SNMP folders.
"""

import argparse
import atexit
import ctypes
import json
import sys
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

ENTERPRISE = "1.3.6.1.4.1.32473.1"
LOCAL_WWN = "20:00:00:0d:ec:a0:00:30"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"

COMMUNITY = "swmgmt-ro"
V3_USER = "swmgmt-v3"
V3_AUTH = "auth-pass-0123456789"
V3_PRIV = "priv-pass-0123456789"

# How long a daemon has to go after SIGTERM before it is killed.
STOP_WAIT = 5.0

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _term_with_parent():
    # A daemon whose test process dies (a CTest time-out) goes with it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Daemon:
    """A started process, stopped by TERM, a bounded wait, then KILL."""

    def __init__(self, name, argv, env, log_path):
        self.name = name
        self.argv = argv
        self.log_path = log_path
        self._log = open(log_path, "ab")
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     preexec_fn=_term_with_parent)
        self.killed = False

    def running(self):
        return self.proc.poll() is None

    def stop(self, timeout=STOP_WAIT):
        """The exit status (negative: the signal), after TERM and at most
        timeout seconds, or after KILL."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.killed = True
                self.proc.kill()
                self.proc.wait()
        self._log.close()
        return self.proc.returncode

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The two forms the MIB is served in: by swmgmt-agentx over AgentX, or by
# the module swmgmt.so loaded into snmpd itself (dlmod).  The tests that
# compare with swmgmt run against either, named by --form.
SUBAGENT = "subagent"
MODULE = "module"
FORMS = (SUBAGENT, MODULE)

# What the module reads in place of the subagent's options.
MODULE_VARIABLES = {"--poll-interval": "SWMGMT_POLL_INTERVAL",
                    "--notify-limit": "SWMGMT_NOTIFY_LIMIT",
                    "-H": "SWMGMT_HANDLE", "--handle": "SWMGMT_HANDLE",
                    "--analyser": "SWMGMT_ANALYSER",
                    "--signature-cache": "SWMGMT_SIGNATURE_CACHE",
                    "--symbols": "SWMGMT_SYMBOLS"}


class Lab:
    """snmpd and the MIB in one of FORMS.  In the module form the agent is
    snmpd itself: start_snmpd() only notes that it is wanted, and
    start_agent() starts it with the module loaded; self.agent and
    self.snmpd are the same process."""

    def __init__(self, build, source, switch_conf="/tmp/switch/switch.conf",
                 snmpd_extra="", form=SUBAGENT, address=None,
                 managers="127.0.0.1", prefix=()):
        # Paths stay as given, relative to the current folder where they
        # are: the sandbox's /tmp may cover the trees' absolute paths, while
        # the current folder stays reachable.
        self.build = build
        self.source = source
        self.switch_conf = switch_conf
        self.dir = tempfile.mkdtemp(prefix="snmp-lab-", dir="/tmp")
        self.conf_dir = os.path.join(self.dir, "conf")
        self.persist_dir = os.path.join(self.dir, "persist")
        for d in (self.conf_dir, self.persist_dir):
            os.makedirs(d, mode=0o700)
        self.mib_dir = os.path.join(self.build, "mibs")
        self.socket = os.path.join(self.dir, "agentx.sock")
        # snmpd on a free loopback port, or on port 161 of address (in a
        # network namespace of its own, entered by prefix, a command that
        # runs every daemon and client of this lab), answering managers.
        self.address = address or "127.0.0.1"
        self.port = 161 if address else free_udp_port()
        self.target = "udp:%s:%d" % (self.address, self.port)
        self.managers = managers
        self.prefix = list(prefix)
        self.snmpd_conf = os.path.join(self.conf_dir, "snmpd.conf")
        self.env = dict(os.environ)
        self.env.update(SNMPCONFPATH=self.conf_dir,
                        SNMP_PERSISTENT_DIR=self.persist_dir, MIBS="",
                        MIBDIRS=self.mib_dir)
        self.snmpd_extra = snmpd_extra  # more snmpd.conf lines (trap sinks)
        self.local_wwn = LOCAL_WWN  # the subagent's --local-wwn
        assert form in FORMS, form
        self.form = form
        self.module = os.path.abspath(os.path.join(self.build,
                                                   "tools/agentx/swmgmt.so"))
        self.snmpd = None
        self.agent = None
        self.stopped = []  # (name, status, killed) of every stopped daemon
        self._write_snmpd_conf()
        atexit.register(self.close)

    # ---- daemons ---------------------------------------------------------

    def _write_snmpd_conf(self, module=False):
        with open(self.snmpd_conf, "w") as f:
            if module:
                f.write("dlmod swmgmt %s\n" % self.module)
            f.write(
                "agentAddress %s\n"
                "master agentx\n"
                "agentxsocket unix:%s\n"
                "agentxperms 0600 0700\n"
                "dontLogTCPWrappersConnects yes\n"
                "rocommunity %s %s\n"
                "createUser %s SHA-256 %s AES %s\n"
                # Read-write for the subagent's subtree only, so that a SET
                # reaches the subagent (which answers notWritable).
                "rwuser %s priv .%s\n"
                "rouser %s priv .1.3.6.1.2.1.1\n"
                % (self.target, self.socket, COMMUNITY, self.managers,
                   V3_USER, V3_AUTH,
                   V3_PRIV, V3_USER, ENTERPRISE, V3_USER))
            f.write(self.snmpd_extra)

    def start_snmpd(self, wait=10.0):
        if self.form == MODULE:
            return  # started with the module by start_agent
        self._start_snmpd(wait)

    def _start_snmpd(self, wait, env=None, prefix=()):
        log = os.path.join(self.dir, "snmpd.log")
        self.snmpd = Daemon("snmpd", self.prefix + list(prefix) + [
            shutil.which("snmpd") or "/usr/sbin/snmpd", "-f", "-C", "-c",
            self.snmpd_conf, "-Lf", log, "-I", "-smux"], env or self.env,
            os.path.join(self.dir, "snmpd.out"))
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if not self.snmpd.running():
                raise RuntimeError("snmpd exited: " + self._text(log))
            r = self.client("snmpget", SYS_UPTIME, timeout=0.2, mib=False)
            if r.returncode == 0 and "Timeticks" in r.stdout:
                return
            time.sleep(0.02)
        raise RuntimeError("snmpd does not answer: " + self._text(log))

    def start_agent(self, extra=(), wait=10.0, switch_conf=None, prefix=()):
        """Starts the subagent (under prefix, a command that runs it, when
        given) and waits until it serves; in the module form, snmpd with
        the module, its options in the environment."""
        if self.form == MODULE:
            self._start_module(extra, wait, switch_conf, prefix)
            return
        argv = self.prefix + list(prefix) + [
                os.path.join(self.build, "tools/agentx/swmgmt-agentx"),
                "-x", self.socket, "--local-wwn", self.local_wwn,
                "--switch", switch_conf or self.switch_conf] + list(extra)
        self.agent = Daemon("swmgmt-agentx", argv, self.env,
                            os.path.join(self.dir, "agentx.log"))
        self.wait_for_agent(wait)

    def _start_module(self, extra, wait, switch_conf, prefix):
        variables = {"SWMGMT_SWITCH": switch_conf or self.switch_conf}
        extra = list(extra)
        while extra:
            option = extra.pop(0)
            if option not in MODULE_VARIABLES or not extra:
                raise ValueError("the module takes no option %s" % option)
            variables[MODULE_VARIABLES[option]] = extra.pop(0)
        self.start_module(variables, wait, prefix)
        self.wait_for_agent(wait)

    def start_module(self, variables=(), wait=10.0, prefix=()):
        """Starts snmpd with the module (the module form), its environment
        the lab's, the local WWN and the sample switch, then variables (a
        value None removes one); returns once snmpd answers, serving the
        MIB or not."""
        env = dict(self.env, SWMGMT_LOCAL_WWN=self.local_wwn,
                   SWMGMT_SWITCH=self.switch_conf)
        for name, value in dict(variables).items():
            env.pop(name, None)
            if value is not None:
                env[name] = value
        # A sanitized build: snmpd takes the sanitizers' runtime first, and
        # leaves its own leaks untold.
        preload = os.environ.get("SYSMGRCMI_SNMPD_PRELOAD")
        if preload:
            env["LD_PRELOAD"] = preload
            env["LSAN_OPTIONS"] = "suppressions=" + os.environ[
                "SYSMGRCMI_SNMPD_LSAN_SUPPRESSIONS"]
            # Whole stacks through Net-SNMP's code, which keeps no frame
            # pointers, so that a suppression sees the function it names.
            env["ASAN_OPTIONS"] = ":".join(
                o for o in (env.get("ASAN_OPTIONS"),
                            "fast_unwind_on_malloc=0") if o)
        self._write_snmpd_conf(module=True)
        self._start_snmpd(wait, env, prefix)
        self.agent = self.snmpd

    def snmpd_log(self):
        return self._text(os.path.join(self.dir, "snmpd.log"))

    def wait_for_agent(self, wait=10.0):
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if not self.agent.running():
                raise RuntimeError("swmgmt-agentx exited: " + self.agent.log())
            if self.serving():
                return
            time.sleep(0.05)
        raise RuntimeError("the subagent is not registered: " +
                           self.agent.log())

    def serving(self):
        r = self.client("snmpgetnext", ENTERPRISE, timeout=0.3, mib=False,
                        options=["-On"])
        return r.returncode == 0 and ("." + ENTERPRISE + ".") in r.stdout

    def stop(self, which):
        d = getattr(self, which)
        if d is None:
            return None
        status = d.stop()
        self.stopped.append((d.name, status, d.killed))
        for name in ("agent", "snmpd"):
            if getattr(self, name) is d:  # the module form: one process
                setattr(self, name, None)
        return status

    def close(self):
        """Stops both daemons (the subagent first); their statuses.  In the
        module form, snmpd's status twice: it is both."""
        if self.form == MODULE:
            status = self.stop("agent")
            return [status, status]
        return [self.stop("agent"), self.stop("snmpd")]

    # ---- clients ---------------------------------------------------------

    def client(self, tool, *args, v3=False, mib=True, timeout=2.0,
               retries=1, options=(), stock=False):
        """Runs a Net-SNMP client against the master.  stock: as an operator
        runs it on a host whose Net-SNMP set-up is the distribution's (its
        snmp.conf, no MIBS), adding the MIB folder and the module to the
        defaults (-M +DIR -m SWMGMT-MIB); only the persistent folder and
        HOME stay the lab's."""
        argv = self.prefix + [tool]
        if v3:
            argv += ["-v3", "-l", "authPriv", "-u", V3_USER, "-a", "SHA-256",
                     "-A", V3_AUTH, "-x", "AES", "-X", V3_PRIV]
        else:
            argv += ["-v2c", "-c", COMMUNITY]
        env = self.env
        if stock:
            env = {k: v for k, v in self.env.items()
                   if k not in ("SNMPCONFPATH", "MIBS", "MIBDIRS")}
            env["HOME"] = self.dir
            argv += ["-t", str(timeout), "-r", str(retries), "-M",
                     "+" + self.mib_dir, "-m", "SWMGMT-MIB"]
        else:
            argv += ["-t", str(timeout), "-r", str(retries), "-M",
                     self.mib_dir, "-m", "SWMGMT-MIB" if mib else ""]
        argv += list(options) + [self.target] + list(args)
        return subprocess.run(argv, env=env, capture_output=True,
                              text=True, errors="replace",
                              timeout=30 + timeout * (retries + 1) * 4)

    def swmgmt(self, *args):
        """swmgmt --json on the same switch: the parsed document when it
        answers (exit status 0, or 5: answered in part), or None when the
        question fails (exit status 1, with its error document).  A death by
        a signal or any other exit status fails the test: a crash is never
        taken for a failed question."""
        argv = self.prefix + [os.path.join(self.build, "tools/swmgmt/swmgmt"), "--switch",
                self.switch_conf, "--json"] + list(args)
        r = subprocess.run(argv, capture_output=True, text=True,
                           errors="replace", timeout=60)
        if r.returncode < 0:
            raise AssertionError("%s: killed by signal %d\n%s" % (
                " ".join(argv), -r.returncode, r.stderr))
        if r.returncode not in (0, 1, 5):
            raise AssertionError("%s: unexpected exit status %d\n%s" % (
                " ".join(argv), r.returncode, r.stderr))
        doc = json.loads(r.stdout)
        if r.returncode == 1:
            assert doc.get("error", {}).get("kind") in ("result", "failure"), (
                argv, doc)
            return None
        assert "error" not in doc, doc
        return doc

    @staticmethod
    def _text(path):
        try:
            with open(path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return "(no log)"


def rows_of(document):
    """The rows of a swmgmt --json list: an array of objects keyed by the
    columns."""
    rows = document["rows"]
    assert isinstance(rows, list) and all(isinstance(r, dict) for r in rows)
    assert document["count"] == len(rows), document
    return rows


def test_arguments(*extra):
    """What CTest passes a test file: --build and --source, and the extra
    options named (each required).  Returns the build tree taken relative
    to the source tree, the parsed options and the arguments left for
    unittest.  CTest starts the test in the source tree, and the current
    folder stays reachable when the sandbox's /tmp covers the trees'
    absolute paths: so every path is taken relative to it."""
    p = argparse.ArgumentParser()
    for name in ("--build", "--source") + extra:
        p.add_argument(name, required=True)
    args, rest = p.parse_known_args()
    return os.path.relpath(args.build, args.source), args, rest


def stage_sample_switch(build, source):
    subprocess.run(["bash", os.path.join(source, "scripts/stage-sample-switch.sh"),
                    build], cwd=source, check=True)


# ---- scripts/snmp-demo.sh -----------------------------------------------------

def demo(build, source):
    """Stages the sample switch, starts snmpd and the subagent, prints the
    two tables and the supervisor scalars, stops both.  Each step is
    announced on standard error."""
    def step(what):
        print("snmp-demo: " + what, file=sys.stderr, flush=True)

    step("staging the sample switch in /tmp/switch")
    stage_sample_switch(build, source)
    lab = Lab(build, source)
    shown = "-v2c -c %s -M +%s -m SWMGMT-MIB %s" % (
        COMMUNITY, os.path.relpath(lab.mib_dir, source), lab.target)
    shown3 = ("-v3 -l authPriv -u %s -a SHA-256 -A ... -x AES -X ... "
              "-M +%s -m SWMGMT-MIB %s" % (V3_USER, os.path.relpath(
                  lab.mib_dir, source), lab.target))
    statuses = []
    try:
        step("starting snmpd on %s (AgentX at %s)" % (lab.target, lab.socket))
        lab.start_snmpd()
        step("starting swmgmt-agentx on the sample switch")
        lab.start_agent()
        step("walking the tables")
        for tool, v3, args in (
                ("snmptable", False, ["-Cf", " | ", "-Ci",
                                      "SWMGMT-MIB::coreTable"]),
                ("snmptable", True, ["-OX", "-Cf", " | ", "-Ci", "-Cb",
                                     "SWMGMT-MIB::fabricTable"]),
                ("snmpget", False, ["SWMGMT-MIB::supState.0",
                                    "SWMGMT-MIB::supRedundancyMode.0",
                                    "SWMGMT-MIB::supPeerState.0"])):
            print("$ %s %s %s" % (tool, shown3 if v3 else shown,
                                  " ".join("'%s'" % a if " " in a else a
                                           for a in args)))
            r = lab.client(tool, *args, v3=v3, stock=True)
            print(r.stdout.rstrip("\n") + "\n")
            if r.returncode != 0 or r.stderr:
                print(r.stderr, file=sys.stderr)
                return 1
    finally:
        step("stopping swmgmt-agentx and snmpd")
        statuses = lab.close()
    print("stopped: swmgmt-agentx exit status %s, snmpd exit status %s" %
          tuple(statuses))
    return 0 if statuses == [0, 0] else 1


if __name__ == "__main__":
    import argparse
    import sys
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["demo"])
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    a = p.parse_args()
    sys.exit(demo(a.build, a.source))
