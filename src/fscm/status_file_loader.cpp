// build_status_failure_reason_tables: the fabric status file's header,
// record array and strings area, read in that order into the iteration
// state.
//
// File layout (all integers big-endian):
//   0             header: magic 1000, version (0 or 1), array_offset,
//                 end_offset, record count, two words not read
//   array_offset  count records of 44 bytes
//   then          the failure reason strings area, up to end_offset

#include "fscm/status_file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "basic/trace.h"
#include "fscm/status_state.h"
#include "fscm/wwn_order.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::fscm {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

// Reads size bytes at the current position.  Loops because a single read()
// may return less than asked of a large array (Linux moves at most a little
// under 2 GiB per call); an early end of file or a read error fails.
bool read_exact(int fd, uint8_t *buf, uint64_t size) {
    while (size > 0) {
        size_t chunk = size > SSIZE_MAX ? SSIZE_MAX : static_cast<size_t>(size);
        ssize_t got = read(fd, buf, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        size -= static_cast<uint64_t>(got);
    }
    return true;
}

bool seek_to(int fd, uint64_t offset) {
    const auto target = static_cast<off_t>(offset);
    return lseek(fd, target, SEEK_SET) == target;
}

// Zero-filled block of size bytes, or null.  calloc: a large block comes
// as untouched zero pages, so a header that claims more than the file holds
// costs address space, not memory, until the read fills what is there.
uint8_t *zeroed_block(uint64_t size) {
    if (size > SIZE_MAX) return nullptr;
    return static_cast<uint8_t *>(calloc(1, static_cast<size_t>(size)));
}

// Header to strings area on an open file.  Each table goes into the state as
// soon as it is allocated, so a later failure leaves it for
// fscm_status_clean.
uint32_t read_tables(int fd) {
    IterationState &s = iteration_state;
    uint8_t header[FSCM_HEADER_SIZE];
    if (!read_exact(fd, header, FSCM_HEADER_SIZE)) {
        SYSMGRCMI_TRACE("fscm loader: header short or unreadable");
        return SYSMGRCMI_ERR_FILE_READ;
    }
    uint32_t magic = load_be32(header, FSCM_HEADER_MAGIC_OFFSET);
    uint32_t version = load_be32(header, FSCM_HEADER_VERSION_OFFSET);
    if (magic != FSCM_MAGIC || version > FSCM_NEWEST_VERSION) {
        SYSMGRCMI_TRACE("fscm loader: magic %u version %u rejected", magic,
                        version);
        return SYSMGRCMI_ERR_FILE_READ;
    }
    const uint64_t array_offset =
        load_be32(header, FSCM_HEADER_ARRAY_OFFSET_OFFSET);
    const uint64_t end_offset =
        load_be32(header, FSCM_HEADER_END_OFFSET_OFFSET);

    s.num_responses = load_be32(header, FSCM_HEADER_COUNT_OFFSET);
    if (s.num_responses == 0) {
        SYSMGRCMI_TRACE("fscm loader: no records");
        return SYSMGRCMI_ERR_NO_MORE_ENTRIES;
    }
    const uint64_t array_size = uint64_t{s.num_responses} * FSCM_RECORD_SIZE;
    if (array_size > UINT32_MAX) {
        SYSMGRCMI_TRACE("fscm loader: %u records overflow the array size",
                        s.num_responses);
        return SYSMGRCMI_ERR_NO_MEMORY;
    }
    s.status_tbl = zeroed_block(array_size);
    if (s.status_tbl == nullptr) {
        SYSMGRCMI_TRACE("fscm loader: record array not allocated");
        return SYSMGRCMI_ERR_NO_MEMORY;
    }
    if (!seek_to(fd, array_offset) ||
        !read_exact(fd, s.status_tbl, array_size)) {
        SYSMGRCMI_TRACE("fscm loader: record array short at offset %llu",
                        static_cast<unsigned long long>(array_offset));
        return SYSMGRCMI_ERR_FILE_READ;
    }

    const uint64_t strings_offset = array_offset + array_size;
    if (end_offset < strings_offset) {
        SYSMGRCMI_TRACE("fscm loader: end offset below the record array");
        return SYSMGRCMI_ERR_NO_MEMORY;
    }
    const uint64_t strings_size = end_offset - strings_offset;
    // The zero guard after the area bounds every read of the strings
    // service, however malformed the area is.
    s.failure_reason_str_tbl =
        zeroed_block(strings_size + SYSMGR_STRINGS_GUARD);
    if (s.failure_reason_str_tbl == nullptr) {
        SYSMGRCMI_TRACE("fscm loader: strings area not allocated");
        return SYSMGRCMI_ERR_NO_MEMORY;
    }
    s.failure_reason_size = static_cast<size_t>(strings_size);
    if (!seek_to(fd, strings_offset) ||
        !read_exact(fd, s.failure_reason_str_tbl, strings_size)) {
        SYSMGRCMI_TRACE("fscm loader: strings area short");
        return SYSMGRCMI_ERR_FILE_READ;
    }
    return 0;
}

}  // namespace

uint32_t build_status_failure_reason_tables() {
    struct stat st;
    if (stat(FSCM_FABRIC_STATUS_PATH, &st) != 0) {
        int err = errno;
        SYSMGRCMI_TRACE("fscm loader: no file status (errno %d)", err);
        return err == ENOENT ? SYSMGRCMI_ERR_FILE_ABSENT
                             : SYSMGRCMI_ERRNO_CODE(err);
    }
    if (st.st_size == 0) {
        SYSMGRCMI_TRACE("fscm loader: file empty");
        return SYSMGRCMI_ERR_FILE_ABSENT;
    }
    uint32_t result;
    {
        ScopedFd fd(open(FSCM_FABRIC_STATUS_PATH, O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            SYSMGRCMI_TRACE("fscm loader: open failed (errno %d)", errno);
            return SYSMGRCMI_ERR_FILE_READ;
        }
        result = read_tables(fd.get());
    }
    if (result != 0) return result;

    IterationState &s = iteration_state;
    s.failure_reason_count =
        sysmgr_strings_num_strings_get(s.failure_reason_str_tbl);
    SYSMGRCMI_TRACE("fscm loader: %u records, %u failure reasons",
                    s.num_responses, s.failure_reason_count);
    return sort_status_failure_reason_tables();
}

}  // namespace sysmgrcmi::fscm
