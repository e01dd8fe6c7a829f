#include "fabric_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"

namespace agentx {

namespace {

FabricFileCheck unreadable(uint32_t code) {
    return {FabricFileCheck::kUnreadable, code};
}

FabricFileCheck failed_call() {
    return unreadable(SYSMGRCMI_ERRNO_CODE(errno));
}

// size bytes at offset, all of them.
bool read_at(int fd, uint64_t offset, uint8_t *into, uint64_t size) {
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

FabricFileCheck check_fabric_file(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno == ENOENT ? FabricFileCheck{} : failed_call();
    if (st.st_size == 0) return {};
    // Not blocking on a FIFO put in its place.
    const sysmgrcmi::ScopedFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return failed_call();
    if (fstat(fd.get(), &st) != 0) return failed_call();
    if (!S_ISREG(st.st_mode)) return unreadable(0);
    const auto file_size = static_cast<uint64_t>(st.st_size);

    uint8_t header[FSCM_HEADER_SIZE];
    errno = 0;
    if (!read_at(fd.get(), 0, header, sizeof header))
        return errno != 0 ? failed_call() : unreadable(0);
    if (sysmgrcmi::load_be32(header, FSCM_HEADER_MAGIC_OFFSET) != FSCM_MAGIC ||
        sysmgrcmi::load_be32(header, FSCM_HEADER_VERSION_OFFSET) >
            FSCM_NEWEST_VERSION)
        return unreadable(0);
    const uint64_t count =
        sysmgrcmi::load_be32(header, FSCM_HEADER_COUNT_OFFSET);
    if (count == 0) return {FabricFileCheck::kNoRecords, 0};
    const uint64_t array_offset =
        sysmgrcmi::load_be32(header, FSCM_HEADER_ARRAY_OFFSET_OFFSET);
    const uint64_t end_offset =
        sysmgrcmi::load_be32(header, FSCM_HEADER_END_OFFSET_OFFSET);
    const uint64_t strings_offset = array_offset + count * FSCM_RECORD_SIZE;
    // What the loader would read past the end of the file, or a strings
    // area of negative size: the file does not load.
    if (strings_offset > file_size || end_offset < strings_offset ||
        end_offset > file_size)
        return unreadable(0);

    // The strings area as the loader holds it: followed by the guard that
    // bounds every reading of it.
    const uint64_t strings_size = end_offset - strings_offset;
    if (strings_size > SIZE_MAX - SYSMGR_STRINGS_GUARD) return unreadable(0);
    std::vector<uint8_t> area(
        static_cast<size_t>(strings_size) + SYSMGR_STRINGS_GUARD, 0);
    errno = 0;
    if (!read_at(fd.get(), strings_offset, area.data(), strings_size))
        return errno != 0 ? failed_call() : unreadable(0);
    if (sysmgr_strings_num_strings_get(area.data()) != count)
        return {FabricFileCheck::kMalformed, 0};
    return {FabricFileCheck::kWellFormed, 0};
}

}  // namespace agentx
