/*
 * Builds the complete file image in memory and then writes it out in one pass. The image is a
 * header, fixed-size records in the order of the switches, and a strings table built from the
 * reasons in that same order. Its total size is worked out first, because the header stores it and
 * the buffer is never resized. Nothing on disk changes until the layout has succeeded.
 */
#include "status_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/wire.h"
#include "sysmgrsim.h"
#include "toolbox/ownership.h"

namespace write_fabric_status {

bool write_status_file(const std::vector<SwitchAnswer> &switches,
                       const std::string &path, std::string &error) {
    // Borrowed pointers into the strings of switches, which must stay unchanged until the table is
    // built. A switch without a reason contributes an empty string, not a null pointer.
    std::vector<const char *> reasons;
    for (const auto &s : switches) reasons.push_back(s.reason.c_str());
    auto n = static_cast<uint32_t>(switches.size());
    // Widened before the multiplication, so the product is computed in size_t.
    const size_t records = size_t{FSCM_RECORD_SIZE} * n;
    uint32_t strings_size = sysmgr_strings_size(reasons.data(), n);
    // The vector starts zeroed, so any byte that no store below covers is written as 0.
    std::vector<uint8_t> file(FSCM_HEADER_SIZE + records + strings_size);
    uint8_t *base = file.data();
    sysmgrcmi::store_be32(base, FSCM_HEADER_MAGIC_OFFSET, FSCM_MAGIC);
    sysmgrcmi::store_be32(base, FSCM_HEADER_VERSION_OFFSET,
                          FSCM_NEWEST_VERSION);
    sysmgrcmi::store_be32(base, FSCM_HEADER_ARRAY_OFFSET_OFFSET,
                          FSCM_HEADER_SIZE);
    sysmgrcmi::store_be32(base, FSCM_HEADER_END_OFFSET_OFFSET,
                          static_cast<uint32_t>(file.size()));
    sysmgrcmi::store_be32(base, FSCM_HEADER_COUNT_OFFSET, n);
    for (uint32_t i = 0; i < n; ++i) {
        const SwitchAnswer &s = switches[i];
        const size_t r = FSCM_HEADER_SIZE + size_t{FSCM_RECORD_SIZE} * i;
        sysmgrcmi::store_be64(base, r + FSCM_RECORD_WWN_OFFSET, s.wwn);
        // The cast keeps the bit pattern of negative codes: -1 is stored as 0xFFFFFFFF.
        sysmgrcmi::store_be32(base, r + FSCM_RECORD_REASON_CODE_OFFSET,
                              static_cast<uint32_t>(s.reason_code));
        sysmgrcmi::store_be32(base, r + FSCM_RECORD_SYSERR_OFFSET, s.syserr);
        sysmgrcmi::store_be32(base, r + FSCM_RECORD_INVALID_OFFSET, s.invalid);
        // Copied byte for byte, as the parser has already laid it out as a platform address
        // record.
        memcpy(base + r + FSCM_RECORD_IP_ADDR_OFFSET, s.ip_addr,
               FSCM_IP_ADDR_SIZE);
    }
    if (sysmgr_strings_build(base + FSCM_HEADER_SIZE + records, strings_size,
                             reasons.data(), n) != 0) {
        error = "cannot lay out the reasons";
        return false;
    }

    // O_TRUNC empties an existing file at once, so a failure from here on can leave it empty or
    // incomplete.
    sysmgrcmi::ScopedFd fd(
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        error = path + ": " + strerror(errno);
        return false;
    }
    // write() may take fewer bytes than asked. If 60 of 100 go out, the next round starts at byte
    // 60 with 40 left; an interrupted call is repeated from the same place.
    for (size_t done = 0; done < file.size();) {
        ssize_t w = write(fd.get(), base + done, file.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A return of 0 sets no errno, so it gets its own text, and stopping here avoids
            // looping without progress.
            error = path + ": " + (w < 0 ? strerror(errno) : "short write");
            return false;
        }
        done += static_cast<size_t>(w);
    }
    // A written file's close says whether it was written.
    if (close(fd.release()) != 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace write_fabric_status
