/*
 * Copies one member of a gzip-compressed tar into a memfd, with a limit on both its declared and
 * its copied size. read_core_archive checks the descriptor and runs one_pass for the preferred
 * rank of member, then again for the lower rank when just that was seen. Each pass builds a new
 * libarchive reader fed by source_read, which keeps its position and read error in Source. A
 * stream that breaks inside the chosen member still counts as success, with cut set; other
 * failures come back as text and the image is cleared.
 */
#include "core_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/core_member_choice.h"

namespace crash {
namespace {

struct ReadCloser {
    void operator()(archive *a) const { (void)archive_read_free(a); }
};

// The archive file as libarchive reads it: pread from offset 0, so that a
// descriptor shared with the caller keeps its own offset.
struct Source {
    int fd = -1;
    off_t at = 0;
    int read_errno = 0;
    std::vector<char> buffer = std::vector<char>(1 << 16);
};

// libarchive takes 0 as the end of the file and -1 as failure. The block stays in src's buffer, so
// each call overwrites the one before. With full reads, a 150000-byte file comes as 65536, 65536
// and 18928 bytes, then 0.
la_ssize_t source_read(archive *, void *data, const void **block) {
    auto *src = static_cast<Source *>(data);
    *block = src->buffer.data();
    ssize_t n;
    do n = pread(src->fd, src->buffer.data(), src->buffer.size(), src->at);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Kept because this callback sets no message in the archive; error_of prefers it to
        // libarchive's text.
        src->read_errno = errno;
        return -1;
    }
    src->at += n;
    return n;
}

bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since looping on it might never end.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

using Reader = std::unique_ptr<archive, ReadCloser>;

std::string error_of(archive *a, const Source &src, const char *otherwise) {
    if (src.read_errno != 0) return strerror(src.read_errno);
    const char *why = archive_error_string(a);
    return why != nullptr ? why : otherwise;
}

// One pass over the archive: the first regular member of the rank wanted
// is copied into out.  found_lower: a member of a lower rank was seen.
std::string one_pass(int archive_fd, uint64_t max_bytes, int wanted,
                     CoreImage &out, bool &found, bool &found_lower) {
    found = found_lower = false;
    // Declared before the reader, so it is destroyed after it: the reader holds a pointer to src.
    Source src;
    src.fd = archive_fd;
    Reader a(archive_read_new());
    if (!a) return "out of memory";
    (void)archive_read_support_filter_gzip(a.get());
    (void)archive_read_support_format_tar(a.get());
    if (archive_read_open(a.get(), &src, nullptr, source_read, nullptr) !=
        ARCHIVE_OK)
        return "not a tar.gz archive (" +
               error_of(a.get(), src, "cannot be read") + ")";
    archive_entry *e = nullptr;
    int rc;
    bool any = false;
    while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK ||
           rc == ARCHIVE_WARN) {
        any = true;
        const front_end::MemberChoice choice =
            front_end::choose_core_member(e, wanted);
        if (choice == front_end::MemberChoice::kPass) continue;
        if (choice == front_end::MemberChoice::kLower) {
            found_lower = true;
            continue;
        }
        const char *name = archive_entry_pathname(e);
        found = true;
        out.member = name;
        const int64_t declared = archive_entry_size(e);
        out.declared = declared > 0 ? static_cast<uint64_t>(declared) : 0;
        if (out.declared > max_bytes)
            return out.member + " is " + std::to_string(out.declared) +
                   " bytes, more than the limit of " +
                   std::to_string(max_bytes) + " bytes";
        out.fd.reset(memfd_create("core", MFD_CLOEXEC));
        if (!out.fd.valid())
            return std::string("no memory file for the core: ") +
                   strerror(errno);
        const void *block;
        size_t size;
        la_int64_t offset;
        int d;
        // The offset is compared first so that the subtraction cannot wrap. With max_bytes 1000, a
        // block at 900 may hold 100 bytes; 101 are refused.
        while ((d = archive_read_data_block(a.get(), &block, &size, &offset)) ==
               ARCHIVE_OK) {
            // Sparse members come as blocks at offsets: the holes read as
            // zeros, as in the file.
            if (offset < 0 || static_cast<uint64_t>(offset) > max_bytes ||
                size > max_bytes - static_cast<uint64_t>(offset))
                return out.member + " holds more than the limit of " +
                       std::to_string(max_bytes) + " bytes";
            // A gap before the block is made by growing the file: with 4096 bytes held and a block
            // at 12288, the file is first extended to 12288.
            if (static_cast<uint64_t>(offset) != out.size &&
                ftruncate(out.fd.get(), offset) != 0)
                return std::string("memory file: ") + strerror(errno);
            if (lseek(out.fd.get(), offset, SEEK_SET) < 0 ||
                !write_all(out.fd.get(), block, size))
                return std::string("memory file: ") + strerror(errno);
            out.size = static_cast<uint64_t>(offset) + size;
        }
        if (d != ARCHIVE_EOF) {
            // The function still returns an empty string here, so the caller must look at cut to
            // know that the image is incomplete.
            out.cut = true;
            out.cut_reason = error_of(a.get(), src, "the archive stops");
        } else if (out.size < out.declared) {
            // A sparse member's last hole.
            if (ftruncate(out.fd.get(), static_cast<off_t>(out.declared)) != 0)
                return std::string("memory file: ") + strerror(errno);
            out.size = out.declared;
        }
        return "";
    }
    if (rc != ARCHIVE_EOF && !any)
        return "not a tar.gz archive (" +
               error_of(a.get(), src, "cannot be read") + ")";
    if (rc != ARCHIVE_EOF)
        return "no core in the archive (" + error_of(a.get(), src, "it stops") +
               ")";
    return "";
}

}  // namespace

std::string read_core_archive(int archive_fd, uint64_t max_bytes,
                              CoreImage &out) {
    out.clear();
    struct stat st {};
    if (fstat(archive_fd, &st) != 0) return strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    bool found = false, lower = false;
    std::string error = one_pass(archive_fd, max_bytes, 2, out, found, lower);
    // The first pass returned no error, so it reached the archive's end and no preferred member
    // lies further on. The stream is read again from offset 0, as the passed-over data is gone.
    if (error.empty() && !found && lower)
        error = one_pass(archive_fd, max_bytes, 1, out, found, lower);
    if (error.empty() && !found)
        error = "no core in the archive (no member core.PID)";
    if (!error.empty()) out.clear();
    return error;
}

}  // namespace crash
