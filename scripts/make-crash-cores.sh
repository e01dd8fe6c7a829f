#!/usr/bin/env bash
# make-crash-cores.sh [options] PROGRAMS_DIR OUT_DIR [PROGRAM...]
#
# Runs the crashing programs (tests/crash/programs, built in PROGRAMS_DIR)
# as the switch runs its daemons, takes each one's core at the moment of
# its fault and packs it as the switch does.  OUT_DIR receives, each made
# anew:
#   switch/    the programs and libswutil.so stripped, as on the switch:
#              these are what run, so the cores name them
#   symbols/   the unstripped binaries by build-id,
#              .build-id/xx/rest.debug (the layout GDB and debuginfod use)
#   cores/     core_0x<ID>_<process>_log.<pid>.tar.gz holding core.<pid>
# Natively each program runs under Debian's gdb with address randomisation
# on (two runs load at different addresses) and gdb's generate-core-file
# writes the core when the fault's signal stops it.  With --emulator (a
# PowerPC build under qemu-user) the emulator writes the guest's core
# itself when the guest dies of its signal, without file notes.
#   --emulator PROG   run the programs under this qemu-user program
#   --sysroot DIR     the target's root for the emulator (-L DIR)
#   --runs N          each program N times (default 1)
#   --id 0xID         the archives' id field (default 0x102: module 1)
# PROGRAMs default to every one: fcdomain zone port_mgr fspf snmpd.
set -euo pipefail

emulator= sysroot= runs=1 id=0x102
while [ $# -gt 0 ]; do
  case "$1" in
    --emulator) emulator=$2; shift 2 ;;
    --sysroot) sysroot=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --id) id=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "make-crash-cores.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
case "$runs" in '' | *[!0-9]*) echo "make-crash-cores.sh: --runs $runs" >&2; exit 2 ;; esac
case "$id" in 0x[0-9A-F]*) ;; *) echo "make-crash-cores.sh: --id $id is not 0x and upper-case hex" >&2; exit 2 ;; esac
programs_dir=$(cd "$1" && pwd)
out=$2
shift 2
[ $# -gt 0 ] || set -- fcdomain zone port_mgr fspf snmpd

rm -rf "$out/switch" "$out/symbols" "$out/cores"
mkdir -p "$out/switch" "$out/symbols" "$out/cores"
out=$(cd "$out" && pwd)

build_id() {
  eu-readelf -n "$1" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p' | head -1
}

# The store and the switch's stripped copies, for each binary once.
stage() {
  local bin=$1 name bid dir
  name=$(basename "$bin")
  bid=$(build_id "$bin")
  if [ -z "$bid" ]; then
    echo "make-crash-cores.sh: $bin has no build-id" >&2
    exit 1
  fi
  dir="$out/symbols/.build-id/${bid:0:2}"
  mkdir -p "$dir"
  cp "$bin" "$dir/${bid:2}.debug"
  eu-strip -o "$out/switch/$name" "$bin"
  chmod 755 "$out/switch/$name"
}
stage "$programs_dir/libswutil.so"
for p in "$@"; do stage "$programs_dir/$p"; done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# gdb stops the program at its fault's signal; the core is written then,
# named by the inferior's pid.  A program that ends without a fault fails
# the script.
cat >"$scratch/at-fault.py" <<'PY'
import gdb
gdb.execute("run")
inferior = gdb.selected_inferior()
if inferior.pid == 0:
    raise gdb.GdbError("the program ended without a fault")
gdb.execute("generate-core-file %s/core.%d" % (OUT, inferior.pid))
print("core.%d" % inferior.pid)
gdb.execute("kill")
PY

one_core() {
  local p=$1 core
  rm -rf "$scratch/run" && mkdir "$scratch/run"
  if [ -z "$emulator" ]; then
    core=$(cd "$scratch/run" &&
      gdb -nx -batch -q -iex 'set debuginfod enabled off' \
        -ex 'set disable-randomization off' -ex 'set confirm off' \
        -ex 'set pagination off' -ex "python OUT='$scratch/run'" \
        -x "$scratch/at-fault.py" --args "$out/switch/$p" 2>"$scratch/gdb.err" |
        sed -n 's/^\(core\.[0-9][0-9]*\)$/\1/p' | tail -1) || true
    if [ -z "$core" ] || [ ! -s "$scratch/run/$core" ]; then
      echo "make-crash-cores.sh: $p: no core" >&2
      cat "$scratch/gdb.err" >&2
      exit 1
    fi
  else
    # The emulator writes qemu_<name>_<date>_<pid>.core in its folder and
    # then dies of the signal itself; a folder named core keeps the host's
    # kernel from writing the emulator's own core there.
    mkdir "$scratch/run/core"
    local rc=0
    # (The shell's own line about the death goes to /dev/null too.)
    { (cd "$scratch/run" && ulimit -c unlimited &&
      exec "$emulator" ${sysroot:+-L "$sysroot"} "$out/switch/$p"); } \
      >/dev/null 2>&1 || rc=$?
    local written
    written=$(cd "$scratch/run" && ls qemu_*_*.core 2>/dev/null | head -1)
    if [ "$rc" -le 128 ] || [ -z "$written" ]; then
      echo "make-crash-cores.sh: $p: no core (exit status $rc)" >&2
      exit 1
    fi
    core="core.${written##*_}"
    core=${core%.core}
    mv "$scratch/run/$written" "$scratch/run/$core"
  fi
  local pid=${core#core.}
  tar -C "$scratch/run" --owner=0 --group=0 -czf \
    "$out/cores/core_${id}_${p}_log.${pid}.tar.gz" "$core"
  echo "$out/cores/core_${id}_${p}_log.${pid}.tar.gz"
}

for p in "$@"; do
  for ((run = 0; run < runs; ++run)); do one_core "$p"; done
done
