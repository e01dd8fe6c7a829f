"""scripts/events-demo.sh: stages the sample switch, starts snmptrapd, a
private snmpd whose trap sinks (v2c and v3) point at it and the subagent,
drops an archive, removes it, and prints what snmptrapd logged; then stops
everything.  Each step is announced on standard error."""

import argparse
import os
import sys
import time

import snmp_lab as L
import trap_receiver as R


def step(what):
    print("events-demo: " + what, file=sys.stderr, flush=True)


# How long a notification may take to reach both sinks: ten times what it
# takes on a quiet machine, and more.
NOTIFIED = 30


def told(rx, trap):
    """Waits until snmptrapd logged trap from both sinks (v2c and v3)."""
    deadline = time.monotonic() + NOTIFIED
    while sum(n.trap == trap for n in rx.notifications()) < 2:
        if time.monotonic() > deadline:
            raise RuntimeError("%s did not reach both sinks" % trap)
        time.sleep(0.1)


def demo(build, source):
    step("staging the sample switch in /tmp/switch")
    L.stage_sample_switch(build, source)
    lab = L.Lab(build, source)
    rx = R.TrapReceiver(lab, numeric=False)
    lab.snmpd_extra = R.sink_lines(rx.port)
    lab._write_snmpd_conf()
    statuses = []
    try:
        step("starting snmptrapd on udp:127.0.0.1:%d" % rx.port)
        rx.start()
        step("starting snmpd (trap2sink and trapsess -v3 to snmptrapd)")
        lab.start_snmpd()
        step("starting swmgmt-agentx on the sample switch")
        lab.start_agent()
        path = "/tmp/switch/cores/core_0x202_fspf_log.4242.tar.gz"
        step("dropping %s, written in pieces" % path)
        with open(path, "wb") as f:
            for _ in range(4):
                f.write(b"\0" * 4096)
                f.flush()
                time.sleep(0.1)
        told(rx, "SWMGMT-MIB::coreArchiveCreated")
        step("removing it")
        os.unlink(path)
        told(rx, "SWMGMT-MIB::coreArchiveRemoved")
        print("$ snmptrapd -f -Lf traps.log -m +SWMGMT-MIB -M +%s "
              "-F 'TRAP %%P\\t%%V\\t%%v\\n' udp:127.0.0.1:%d   # what it logged" %
              (os.path.relpath(lab.mib_dir, source), rx.port))
        for n in rx.notifications():
            if not n.trap.startswith("SWMGMT-MIB::"):  # not the coldStart
                continue
            print("%s: %s" % (n.security, n.trap))
            for name, value in n.varbinds[2:]:
                print("    %s = %s" % (name, value))
    finally:
        step("stopping swmgmt-agentx, snmpd and snmptrapd")
        statuses = lab.close() + [rx.stop()]
    print("\nstopped: swmgmt-agentx exit status %s, snmpd exit status %s, "
          "snmptrapd exit status %s" % tuple(statuses))
    return 0 if statuses == [0, 0, 0] else 1


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    a = p.parse_args()
    sys.exit(demo(a.build, a.source))
