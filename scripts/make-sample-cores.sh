#!/usr/bin/env bash
# make-sample-cores.sh BUILD
#
# Makes the sample switch's core archives (examples/switch/cores) real
# cores of the crashing programs, once, from the i386 build of the
# programs (the switch's supervisor is 32-bit) that BUILD's crash tests
# build (BUILD/tests/crash/programs-i386), and their symbol store
# (examples/switch/symbols/.build-id/...).  Each archive of fcdomain,
# zone, port_mgr, snmpd and fspf keeps its name, and so its pid: its core
# is one of that program's, its member named core.<the archive's pid>
# (the core's own notes keep the pid it ran as).  The other archives (of
# vsan_mgr, which has no program here) and files are left as they are.
# The committed bytes are kept small: in each core the read-only segments
# (the binaries' text, which the store and the host's libraries give)
# are zeroed after their first page (which keeps the ELF header and the
# build-id note), and a writable segment over 256 KiB (fspf's overflowed
# thread stack) keeps only its lowest 64 KiB, where the fault's frames
# are.  The archives are packed alike on every run (owner root, the
# times of examples/switch/cores.times, gzip -n).  The programs run from
# /tmp/firmware/switch in the sandbox (scripts/sandbox.sh), the paths the
# cores record.  Run it again only to change the sample: the demo and the
# tests read the committed bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: make-sample-cores.sh BUILD}
if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  exec scripts/sandbox.sh bash scripts/make-sample-cores.sh "$@"
fi
programs=$build/tests/crash/programs-i386
[ -x "$programs/fcdomain" ] || { echo "make-sample-cores.sh: no $programs: build $build first" >&2; exit 2; }
sample=examples/switch

scratch=$(mktemp -d)
trap 'rm -rf "$scratch" /tmp/firmware' EXIT
bash scripts/make-crash-cores.sh --runs 3 "$programs" /tmp/firmware >/dev/null
rm -rf "$sample/symbols"
mkdir -p "$sample/symbols"
cp -R /tmp/firmware/symbols/.build-id "$sample/symbols/"

# Zeroes what the sample need not carry (above), in place.
trim() {
  python3 - "$1" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
assert data[:4] == b"\x7fELF"
is64 = data[4] == 2
end = "<" if data[5] == 1 else ">"
if is64:
    phoff, = struct.unpack_from(end + "Q", data, 0x20)
    phentsize, phnum = struct.unpack_from(end + "HH", data, 0x36)
else:
    phoff, = struct.unpack_from(end + "I", data, 0x1c)
    phentsize, phnum = struct.unpack_from(end + "HH", data, 0x2a)
for i in range(phnum):
    at = phoff + i * phentsize
    if is64:
        ptype, flags, offset, _, _, filesz = struct.unpack_from(end + "IIQQQQ", data, at)
    else:
        ptype, offset, _, _, filesz, _, flags = struct.unpack_from(end + "IIIIIII", data, at)
    if ptype != 1 or filesz == 0:
        continue
    if not flags & 2:
        keep = 4096
    elif filesz > 256 * 1024:
        keep = 64 * 1024
    else:
        continue
    if filesz > keep:
        data[offset + keep:offset + filesz] = bytes(filesz - keep)
open(path, "wb").write(data)
PY
}

declare -A used
for archive in "$sample"/cores/core_0x*_*_log.*.tar.gz; do
  name=$(basename "$archive")
  process=$(sed -E 's/^core_0x[0-9A-F]+_(.*)_log\.[0-9]+\.tar\.gz$/\1/' <<<"$name")
  pid=${name##*_log.}
  pid=${pid%.tar.gz}
  case "$process" in fcdomain|zone|port_mgr|snmpd|fspf) ;; *) continue ;; esac
  # The program's cores in turn: two archives of a process hold two runs.
  n=${used[$process]:-0}
  used[$process]=$((n + 1))
  mapfile -t runs < <(ls /tmp/firmware/cores/core_0x102_"$process"_log.*.tar.gz)
  src=${runs[n % ${#runs[@]}]}
  rm -rf "$scratch/core" && mkdir "$scratch/core"
  tar -xzf "$src" -C "$scratch/core"
  mv "$scratch/core"/core.* "$scratch/core/core.$pid"
  trim "$scratch/core/core.$pid"
  when=$(awk -v n="$name" '$1 == n { print $2 }' "$sample/cores.times")
  tar -C "$scratch/core" --owner=0 --group=0 --numeric-owner --mode=0600 \
    --mtime="$when" -cf - "core.$pid" | gzip -n -9 >"$archive"
  echo "$archive: $(basename "$src") as core.$pid"
done
du -sh "$sample/cores" "$sample/symbols"
