"""What the events tests read the front ends' events from: swmgmt watch's
standard output, line by line, and Debian's rsyslogd receiving their RFC
5424 messages (in the foreground on a free UDP port of 127.0.0.1, its own
configuration, work folder and output file in a folder of the test's, each
message written as its MSGID and structured data, a line each)."""

import json
import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time

import snmp_lab

# How long an event may take to be told: swmgmt watch tells an archive once
# its size has settled for 1 s, the subagent at its next poll (every second
# in the tests) once settled for 0.3 s, under 2 s on a quiet machine; ten
# times that.
EVENT_WAIT = 20.0

def strict_json(line):
    def no_constants(name):
        raise ValueError("not JSON: " + name)

    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        assert len(keys) == len(set(keys)), line
        return dict(pairs)

    return json.loads(line, parse_constant=no_constants,
                      object_pairs_hook=no_duplicates)


class Watch:
    """swmgmt watch with its standard output read line by line."""

    def __init__(self, build, *args, switch="/tmp/switch/switch.conf"):
        argv = [os.path.join(build, "tools/swmgmt/swmgmt"), "--switch",
                switch, "watch"] + list(args)
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     preexec_fn=snmp_lab._term_with_parent)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def next_line(self, timeout=EVENT_WAIT):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def events(self, n, timeout=EVENT_WAIT):
        """n JSON lines, each parsed strictly."""
        out = []
        deadline = time.monotonic() + timeout
        while len(out) < n:
            line = self.next_line(max(0.0, deadline - time.monotonic()))
            assert line is not None, "only %d of %d events: %r" % (
                len(out), n, out)
            out.append(strict_json(line.decode("utf-8", errors="strict")))
        return out

    def stop(self, sig=signal.SIGTERM):
        """The exit status after sig and a bounded wait (None when it had to
        be killed); once stopped, the same status again."""
        if self.proc.stdout.closed:
            return self.proc.returncode
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(snmp_lab.STOP_WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                return None
        self.reader.join(snmp_lab.STOP_WAIT)
        self.stderr = self.proc.stderr.read().decode(errors="replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


SD_PARAM = re.compile(r' ([^ ="\]]+)="((?:[^"\\\]]|\\.)*)"')


def structured_data(text):
    """The parameters of the one SD-ELEMENT swmgmt@32473 in text, with
    RFC 5424's escapes undone."""
    m = re.fullmatch(r'\[swmgmt@32473((?: [^ ="\]]+="(?:[^"\\\]]|\\.)*")*)\]',
                     text)
    assert m, "not swmgmt's structured data: %r" % text
    return {k: re.sub(r'\\(["\\\]])', r"\1", v)
            for k, v in SD_PARAM.findall(m.group(1))}


class Rsyslog:
    """rsyslogd in the foreground on a UDP port of 127.0.0.1, writing each
    message's MSGID and structured data, a line each, to a file."""

    def __init__(self, rsyslogd, folder):
        self.port = snmp_lab.free_udp_port()
        self.output = os.path.join(folder, "messages")
        work = os.path.join(folder, "work")
        os.makedirs(work)
        conf = os.path.join(folder, "rsyslog.conf")
        with open(conf, "w") as f:
            f.write(
                'global(workDirectory="%s")\n'
                'module(load="imudp")\n'
                'template(name="sd" type="string" '
                'string="%%msgid%% %%structured-data%%\\n")\n'
                'ruleset(name="watch") {\n'
                '  action(type="omfile" file="%s" template="sd")\n'
                '}\n'
                'input(type="imudp" address="127.0.0.1" port="%d" '
                'ruleset="watch")\n' % (work, self.output, self.port))
        self.daemon = snmp_lab.Daemon("rsyslogd", [
            rsyslogd, "-n", "-f", conf, "-i", os.path.join(folder, "pid")],
            dict(os.environ), os.path.join(folder, "rsyslogd.out"))
        # Ready once a message sent to it is written.
        deadline = time.monotonic() + 10
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            while time.monotonic() < deadline:
                assert self.daemon.running(), self.daemon.log()
                s.sendto(b"<13>1 - - probe - probe -",
                         ("127.0.0.1", self.port))
                if any(l.startswith("probe ") for l in self.lines()):
                    return
                time.sleep(0.1)
        raise AssertionError("rsyslogd writes nothing: " + self.daemon.log())

    def lines(self):
        try:
            with open(self.output, "rb") as f:
                return f.read().decode("utf-8", errors="strict").splitlines()
        except FileNotFoundError:
            return []

    def messages(self, wanted, timeout=EVENT_WAIT):
        """The structured data of swmgmt's messages once there are at least
        wanted of them, and a moment later (so that one too many shows)."""
        deadline = time.monotonic() + timeout
        while True:
            found = [l for l in self.lines() if not l.startswith("probe ")]
            if len(found) >= wanted or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        time.sleep(0.3)
        out = []
        for line in self.lines():
            if line.startswith("probe "):
                continue
            msgid, sd = line.split(" ", 1)
            params = structured_data(sd)
            assert params["event"] == msgid, line
            out.append(params)
        return out


def sha256sum(path):
    # From standard input: sha256sum escapes a name holding a backslash.
    with open(path, "rb") as f:
        r = subprocess.run(["sha256sum"], stdin=f, capture_output=True,
                           text=True, check=True, timeout=30)
    return r.stdout.split()[0]
