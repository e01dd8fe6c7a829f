/*
 * Builds a status file in memory and puts it on disk for tests, and clears directories between
 * uses. StatusFile::bytes lays out header, filler, records, strings area and trailer in that
 * order, taking each record from record_bytes, and StatusFile::write hands the result to
 * write_file, which ends in write_bytes. Overrides change header words without moving the data, so
 * header and contents can disagree on purpose. remove_tree and empty_directory call each other to
 * delete nested trees.
 */
#include "status_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/wire.h"

namespace testing_support {
void remove_tree(const std::string &path) {
    // lstat: a link to a directory is removed itself, never followed.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        (void)unlink(path.c_str());
        return;
    }
    // rmdir removes only an empty directory, so the entries must go first.
    empty_directory(path.c_str());
    (void)rmdir(path.c_str());
}

std::vector<uint8_t> record_bytes(const StatusRecord &r) {
    // The vector starts zeroed, so a byte that no field covers stays 0.
    std::vector<uint8_t> out(FSCM_RECORD_SIZE);
    sysmgrcmi::store_be64(out.data(), FSCM_RECORD_WWN_OFFSET, r.wwn);
    sysmgrcmi::store_be32(out.data(), FSCM_RECORD_REASON_CODE_OFFSET,
                          static_cast<uint32_t>(r.reason_code));
    sysmgrcmi::store_be32(out.data(), FSCM_RECORD_SYSERR_OFFSET, r.syserr);
    sysmgrcmi::store_be32(out.data(), FSCM_RECORD_UNREAD_OFFSET, r.unread);
    sysmgrcmi::store_be32(out.data(), FSCM_RECORD_INVALID_OFFSET, r.invalid);
    memcpy(out.data() + FSCM_RECORD_IP_ADDR_OFFSET, r.ip.data(), r.ip.size());
    return out;
}

std::vector<uint8_t> StatusFile::bytes() const {
    const uint32_t n = count.value_or(static_cast<uint32_t>(records.size()));
    // An override changes this header word and the default end offset only; the records still
    // follow the header and gap directly.
    const uint32_t array_at =
        array_offset.value_or(static_cast<uint32_t>(FSCM_HEADER_SIZE + gap));
    // The sum is 64 bits wide but is narrowed to 32 when stored, so an array_offset near 2^32
    // wraps the default end. The trailer is not counted.
    const uint64_t strings_end = uint64_t{array_at} +
                                 records.size() * FSCM_RECORD_SIZE +
                                 strings_area.size();
    uint8_t header[FSCM_HEADER_SIZE];
    sysmgrcmi::store_be32(header, FSCM_HEADER_MAGIC_OFFSET, magic);
    sysmgrcmi::store_be32(header, FSCM_HEADER_VERSION_OFFSET, version);
    sysmgrcmi::store_be32(header, FSCM_HEADER_ARRAY_OFFSET_OFFSET, array_at);
    sysmgrcmi::store_be32(
        header, FSCM_HEADER_END_OFFSET_OFFSET,
        end_offset.value_or(static_cast<uint32_t>(strings_end)));
    sysmgrcmi::store_be32(header, FSCM_HEADER_COUNT_OFFSET, n);
    // The two words the loader never reads.
    sysmgrcmi::store_be32(header, FSCM_HEADER_COUNT_OFFSET + 4, 0xA5A5A5A5);
    sysmgrcmi::store_be32(header, FSCM_HEADER_COUNT_OFFSET + 8, 0x5A5A5A5A);
    // Laid out by position into a block of the whole size (appending runs
    // into a false -Warray-bounds of g++ 12 at -O3).
    std::vector<uint8_t> out(sizeof header + gap +
                             records.size() * FSCM_RECORD_SIZE +
                             strings_area.size() + trailer.size());
    // Nothing checks this cursor against the end: the pieces put below must add up to the size
    // given to out.
    uint8_t *at = out.data();
    auto put = [&at](const uint8_t *bytes, size_t size) {
        if (size != 0) memcpy(at, bytes, size);
        at += size;
    };
    put(header, sizeof header);
    memset(at, 0xEE, gap);
    at += gap;
    for (const auto &r : records) put(record_bytes(r).data(), FSCM_RECORD_SIZE);
    put(strings_area.data(), strings_area.size());
    put(trailer.data(), trailer.size());
    // A cut at or beyond the full size changes nothing, and the header keeps describing the uncut
    // file.
    if (cut_at && *cut_at < out.size()) out.resize(*cut_at);
    return out;
}

void StatusFile::write(const char *path) const {
    write_file(path, bytes());
}

void write_bytes(const char *path, const void *data, size_t size, mode_t mode) {
    // Without this, open would write through an existing link into its target.
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error(std::string("create ") + path);
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; an error or zero ends
    // it and shows up as a short count.
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    // open's mode is reduced by the umask: 0666 under umask 022 would give 0644. This sets the
    // exact bits.
    fchmodat(AT_FDCWD, path, mode, 0);
    // Thrown only after close, so the descriptor does not leak; the partial file stays.
    if (done != size) throw std::runtime_error(std::string("write ") + path);
}

void write_file(const char *path, const std::vector<uint8_t> &contents,
                mode_t mode) {
    write_bytes(path, contents.data(), contents.size(), mode);
}

void write_file(const char *path, const std::string &contents, mode_t mode) {
    write_bytes(path, contents.data(), contents.size(), mode);
}

bool wait_out_the_tick(const char *dir) {
    struct stat st;
    if (stat(dir, &st) != 0) return false;
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec ||
            (now.tv_sec == st.st_ctim.tv_sec &&
             now.tv_nsec > st.st_ctim.tv_nsec))
            return true;
        usleep(100);
    }
}

void empty_directory(const char *dir) {
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d)) {
            // Following these two would recurse into dir itself and its parent.
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            remove_tree(std::string(dir) + "/" + e->d_name);
        }
        closedir(d);
    }
}

}  // namespace testing_support
