// Fabric status files laid out byte by byte, so that a test states its file
// in a few lines: the records, the strings area, and any header word or
// length that the test wants wrong.
#pragma once

#include "descriptors.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sysmgrcmi/platform/wire.h"

namespace testing_support {

inline constexpr char kFabricStatusPath[] = FSCM_FABRIC_STATUS_PATH;
// The simulated platform's default VDC id is 1.
inline constexpr char kLocalStatusPath[] = FSCM_LOCAL_STATUS_PREFIX "1";
inline constexpr char kLeftoverLogPath[] = FSCM_LEFTOVER_LOG_PATH;

// One status record; bytes 16..19 carry `unread`.
struct StatusRecord {
    uint64_t wwn = 0;
    int32_t reason_code = 0;
    uint32_t syserr = 0;
    uint32_t invalid = 0;
    std::array<uint8_t, 20> ip{};
    uint32_t unread = 0;
};

struct StatusFile {
    std::vector<StatusRecord> records;
    std::vector<uint8_t> strings_area;  // e.g. strings_table({...})
    uint32_t magic = 1000;
    uint32_t version = 1;
    size_t gap = 0;  // filler bytes (0xEE) between the header and records
    std::optional<uint32_t> array_offset;  // default header size + gap
    std::optional<uint32_t> end_offset;    // default: end of strings_area
    std::optional<uint32_t> count;         // default records.size()
    std::optional<size_t> cut_at;          // file length, if shorter
    std::vector<uint8_t> trailer;          // bytes after the strings area

    std::vector<uint8_t> bytes() const;
    void write(const char *path = kFabricStatusPath) const;
};

std::vector<uint8_t> record_bytes(const StatusRecord &record);

// Writes a file with exactly these contents and mode (replacing whatever
// was there, a link included); throws when it cannot.
void write_bytes(const char *path, const void *data, size_t size,
                 mode_t mode = 0644);
void write_file(const char *path, const std::string &contents,
                mode_t mode = 0644);
void write_file(const char *path, const std::vector<uint8_t> &contents,
                mode_t mode = 0644);

// Removes path, a whole tree included (a link itself, never its target).
void remove_tree(const std::string &path);

// Waits until the file system's clock (the coarse real-time clock) has
// passed dir's last change, so that any later change stamps it with other
// times; false when dir has no status.
bool wait_out_the_tick(const char *dir);

// Removes every entry below dir (the sandbox's /tmp or /mnt/pss), whole
// trees included.
void empty_directory(const char *dir);

}  // namespace testing_support
