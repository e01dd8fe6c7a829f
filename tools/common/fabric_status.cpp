#include "common/fabric_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"

namespace front_end {

namespace {

FabricFileVerdict unreadable(std::string why, uint32_t code = 0) {
    FabricFileVerdict v;
    v.state = FabricFileVerdict::kUnreadable;
    v.code = code;
    v.why = std::move(why);
    return v;
}

FabricFileVerdict failed_call() {
    const int e = errno;
    return unreadable(strerror(e), SYSMGRCMI_ERRNO_CODE(e));
}

// size bytes at offset, all of them; errno 0 when the file ends first.
bool read_at(int fd, uint64_t offset, uint8_t *into, uint64_t size) {
    errno = 0;
    while (size > 0) {
        const ssize_t n = pread(fd, into, static_cast<size_t>(size),
                                static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

FabricFileVerdict judge_fabric_file(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno == ENOENT ? FabricFileVerdict{} : failed_call();
    // A FIFO or a device has no size to call empty: it is no file at all.
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
    if (st.st_size == 0) return {};
    const sysmgrcmi::ScopedFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return failed_call();
    if (fstat(fd.get(), &st) != 0) return failed_call();
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
    // Emptied since the first status: absent, as the loader would find it.
    if (st.st_size == 0) return {};
    const auto file_size = static_cast<uint64_t>(st.st_size);

    uint8_t header[FSCM_HEADER_SIZE];
    if (!read_at(fd.get(), 0, header, sizeof header))
        return errno != 0 ? failed_call()
                          : unreadable("not a fabric status file");
    if (sysmgrcmi::load_be32(header, FSCM_HEADER_MAGIC_OFFSET) != FSCM_MAGIC ||
        sysmgrcmi::load_be32(header, FSCM_HEADER_VERSION_OFFSET) >
            FSCM_NEWEST_VERSION)
        return unreadable("not a fabric status file");
    FabricFileVerdict v;
    v.records = sysmgrcmi::load_be32(header, FSCM_HEADER_COUNT_OFFSET);
    if (v.records == 0) {
        v.state = FabricFileVerdict::kNoRecords;
        return v;
    }
    const uint64_t array_offset =
        sysmgrcmi::load_be32(header, FSCM_HEADER_ARRAY_OFFSET_OFFSET);
    const uint64_t end_offset =
        sysmgrcmi::load_be32(header, FSCM_HEADER_END_OFFSET_OFFSET);
    const uint64_t strings_offset =
        array_offset + uint64_t{v.records} * FSCM_RECORD_SIZE;
    // What the loader would read past the end of the file, or a strings
    // area of negative size: the file does not load.
    if (strings_offset > file_size || end_offset < strings_offset ||
        end_offset > file_size)
        return unreadable("its records or reasons cannot be read");

    // The strings area as the loader holds it, followed by the guard that
    // bounds every reading of it.
    const uint64_t strings_size = end_offset - strings_offset;
    if (strings_size > SIZE_MAX - SYSMGR_STRINGS_GUARD)
        return unreadable("its records or reasons cannot be read");
    std::vector<uint8_t> area(
        static_cast<size_t>(strings_size) + SYSMGR_STRINGS_GUARD, 0);
    if (!read_at(fd.get(), strings_offset, area.data(), strings_size))
        return errno != 0 ? failed_call()
                          : unreadable("its records or reasons cannot be read");
    v.reasons = sysmgr_strings_num_strings_get(area.data());
    if (v.reasons >= v.records) {
        v.state = FabricFileVerdict::kWellFormed;
        return v;
    }
    v.state = FabricFileVerdict::kMalformed;
    v.why = "its reasons area is not well formed (" +
            std::to_string(v.reasons) + " of " + std::to_string(v.records) +
            " reasons readable)";
    return v;
}

bool copy_failed(const fscm_status_entry &entry) {
    return entry.is_local == 0 && entry.invalid != FSCM_RECORD_INVALID &&
           (entry.reason_code != 0 || entry.syserr != 0);
}

void FailedSwitches::add(const fscm_status_entry &entry) {
    if (!copy_failed(entry)) return;
    if (count == 0) first_wwn = entry.swwn;
    ++count;
}

}  // namespace front_end
