"""Debian's snmptrapd as a notification receiver for the snmp tests and
scripts/events-demo.sh: on a free UDP port of 127.0.0.1, a v2c community
and an SNMPv3 user (SHA-256, AES) allowed to log, everything in the lab's
temporary folder, each notification logged as one line (its security
name, then its varbinds numerically) to a file the test reads."""

import os
import shutil
import time

import snmp_lab

TRAP_COMMUNITY = "public"
INFORM_COMMUNITY = "swmgmt-inform"  # informsink's, which snmptrapd answers
TRAP_USER = "swmgmt-trap"
TRAP_AUTH = "trap-auth-0123456789"
TRAP_PRIV = "trap-priv-0123456789"
# The master's engine id: a v3 trap's sender is authoritative, so the
# receiver's user is keyed to it.
ENGINE_ID = "0x80007ed90300000000000001"

NOTIFICATIONS = snmp_lab.ENTERPRISE + ".0"


def sink_lines(port, informs=False):
    """The snmpd.conf lines that send the master's notifications to the
    receiver at port, over v2c and over v3, and as v2c informs too when
    informs is set."""
    return ("informsink 127.0.0.1:%d %s\n" % (port, INFORM_COMMUNITY)
            if informs else "") + ("exactEngineID %s\n"
            "createUser %s SHA-256 %s AES %s\n"
            "trap2sink 127.0.0.1:%d %s\n"
            "trapsess -v3 -u %s -a SHA-256 -A %s -x AES -X %s -l authPriv "
            "127.0.0.1:%d\n" % (ENGINE_ID, TRAP_USER, TRAP_AUTH, TRAP_PRIV, port, TRAP_COMMUNITY, TRAP_USER,
                               TRAP_AUTH, TRAP_PRIV, port))


class Notification:
    """One logged notification: who sent it (the community or the v3 user)
    and its varbinds, numeric OID to value text, in order."""

    def __init__(self, line):
        who, _, rest = line.partition("\t")
        self.security = who
        self.varbinds = []
        for vb in rest.split("\t"):
            name, sep, value = vb.partition(" = ")
            if sep:
                self.varbinds.append((name.strip(), value))
        # snmpTrapOID.0 is the second varbind, after sysUpTime.0.
        self.trap = (self.varbinds[1][1].split(": ", 1)[-1]
                     if len(self.varbinds) > 1 else "")

    def value(self, prefix):
        """The value of the one varbind whose name starts with prefix."""
        found = [v for n, v in self.varbinds if n.startswith(prefix)]
        assert len(found) == 1, (prefix, self.varbinds)
        return found[0]

    def name(self, prefix):
        found = [n for n, _ in self.varbinds if n.startswith(prefix)]
        assert len(found) == 1, (prefix, self.varbinds)
        return found[0]

    def __repr__(self):
        return "Notification(%s, %r)" % (self.security, self.varbinds)


class TrapReceiver:
    def __init__(self, lab, numeric=True):
        self.lab = lab
        self.numeric = numeric  # OIDs as numbers (tests) or names (demo)
        self.port = snmp_lab.free_udp_port()
        self.dir = os.path.join(lab.dir, "trapd")
        os.makedirs(self.dir, mode=0o700)
        self.conf = os.path.join(self.dir, "snmptrapd.conf")
        self.log_path = os.path.join(self.dir, "traps.log")
        with open(self.conf, "w") as f:
            f.write("authCommunity log %s\n"
                    "authCommunity log %s\n"
                    "createUser -e %s %s SHA-256 %s AES %s\n"
                    "authUser log %s\n"
                    % (TRAP_COMMUNITY, INFORM_COMMUNITY, ENGINE_ID, TRAP_USER,
                       TRAP_AUTH, TRAP_PRIV, TRAP_USER))
        self.daemon = None

    def start(self, wait=10.0):
        env = dict(self.lab.env)
        env["SNMP_PERSISTENT_DIR"] = os.path.join(self.dir, "persist")
        self.daemon = snmp_lab.Daemon("snmptrapd", [
            shutil.which("snmptrapd") or "/usr/sbin/snmptrapd", "-f", "-C",
            "-c", self.conf, "-Lf", self.log_path, "-m", "+SWMGMT-MIB",
            "-M", "+" + self.lab.mib_dir] + (["-On"] if self.numeric else []) +
            ["-F", "TRAP %P\t%V\t%v\n", "udp:127.0.0.1:%d" % self.port], env,
            os.path.join(self.dir, "snmptrapd.out"))
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if not self.daemon.running():
                raise RuntimeError("snmptrapd exited: " + self.daemon.log())
            if "NET-SNMP version" in self.text():
                return
            time.sleep(0.02)
        raise RuntimeError("snmptrapd does not start: " + self.text())

    def stop(self):
        if self.daemon is None:
            return None
        status = self.daemon.stop()
        self.lab.stopped.append(("snmptrapd", status, self.daemon.killed))
        self.daemon = None
        return status

    def text(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def notifications(self):
        out = []
        for line in self.text().splitlines():
            if line.startswith("TRAP "):
                out.append(Notification(line[len("TRAP "):]))
        return out
