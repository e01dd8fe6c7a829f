// zlib reads each gzip member whole: its header, its deflate data and its
// trailer, whose CRC-32 and length it compares with what it inflated
// (libarchive's own gzip reader leaves the trailer unchecked).  Members
// follow one another as gzip(1) reads them; bytes after the last member
// that do not start another are not part of the stream, as libarchive has
// them.

#include "archive_stream.h"

#include <archive.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace swmgmt {

namespace {

// zlib's window size for a gzip stream only (no zlib or raw stream).
constexpr int kGzipOnly = 16 + MAX_WBITS;

}  // namespace

TarGzStream::TarGzStream(int fd, Watcher *watcher)
    : fd_(fd), watcher_(watcher) {
    z_.next_in = in_.data();
    z_.avail_in = 0;
}

TarGzStream::~TarGzStream() {
    reader_.reset();
    if (z_ready_) (void)inflateEnd(&z_);
}

// Appends what the file holds next to the unread input; false on a read
// error.
bool TarGzStream::read_file() {
    if (z_.avail_in > 0 && z_.next_in != in_.data())
        memmove(in_.data(), z_.next_in, z_.avail_in);
    z_.next_in = in_.data();
    const size_t room = in_.size() - z_.avail_in;
    ssize_t n;
    do n = read(fd_, in_.data() + z_.avail_in, room);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        read_errno_ = errno;
        why_ = strerror(errno);
        state_ = Gzip::kReadError;
        return false;
    }
    if (n == 0) {
        file_ended_ = true;
        return true;
    }
    if (watcher_ != nullptr)
        watcher_->bytes(in_.data() + z_.avail_in, static_cast<size_t>(n));
    file_bytes_ += static_cast<uint64_t>(n);
    z_.avail_in += static_cast<uInt>(n);
    return true;
}

la_ssize_t TarGzStream::inflate_more() {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    while (state_ == Gzip::kReading && z_.avail_out == out_.size()) {
        if (z_.avail_in == 0 && !file_ended_) {
            if (!read_file()) break;
            continue;
        }
        if (at_member_start_) {
            // A member starts with the bytes 1f 8b.
            while (z_.avail_in < 2 && !file_ended_)
                if (!read_file()) return -1;
            const bool gzip_magic = z_.avail_in >= 2 && z_.next_in[0] == 0x1f &&
                                    z_.next_in[1] == 0x8b;
            if (!gzip_magic) {
                if (!first_member_) {
                    state_ = Gzip::kWhole;
                } else if (z_.avail_in == 0) {
                    state_ = Gzip::kCut;
                    why_ = "the file is empty";
                } else if (z_.avail_in == 1 && z_.next_in[0] == 0x1f) {
                    state_ = Gzip::kCut;
                    why_ = "the gzip stream stops in its header";
                } else {
                    state_ = Gzip::kNotGzip;
                }
                break;
            }
            const int rc =
                z_ready_ ? inflateReset(&z_) : inflateInit2(&z_, kGzipOnly);
            if (rc != Z_OK) {
                state_ = Gzip::kDamaged;
                why_ = "out of memory";
                break;
            }
            z_ready_ = true;
            at_member_start_ = false;
            first_member_ = false;
        }
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            at_member_start_ = true;
        } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
            // Room left for output and no input left: zlib waits for bytes
            // the file does not have.
            if (z_.avail_in == 0 && z_.avail_out > 0 && file_ended_) {
                state_ = Gzip::kCut;
                why_ = "the gzip stream stops before its end";
            }
        } else {
            state_ = Gzip::kDamaged;
            why_ = z_.msg != nullptr ? z_.msg : "damaged gzip stream";
        }
    }
    const size_t produced = out_.size() - z_.avail_out;
    if (produced == 0 && state_ == Gzip::kReadError) return -1;
    return static_cast<la_ssize_t>(produced);
}

la_ssize_t TarGzStream::read_callback(archive *a, void *self,
                                      const void **block) {
    auto *s = static_cast<TarGzStream *>(self);
    *block = s->out_.data();
    const la_ssize_t n = s->inflate_more();
    if (n < 0) archive_set_error(a, s->read_errno_, "%s", s->why_.c_str());
    return n;
}

archive *TarGzStream::reader() {
    reader_.reset(archive_read_new());
    if (!reader_) {
        tar_error_ = "out of memory";
        return nullptr;
    }
    (void)archive_read_support_format_tar(reader_.get());
    if (archive_read_open(reader_.get(), this, nullptr, read_callback,
                          nullptr) != ARCHIVE_OK) {
        const char *why = archive_error_string(reader_.get());
        tar_error_ = why != nullptr ? why : "cannot be read";
        return nullptr;
    }
    return reader_.get();
}

std::string TarGzStream::incomplete() const {
    switch (state_) {
        case Gzip::kWhole:
            return "";
        case Gzip::kNotGzip:
            return kNotTarGz;
        case Gzip::kDamaged:
            return "incomplete: damaged (" + why_ + ")";
        default:
            return "incomplete: cut short (" + why_ + ")";
    }
}

void TarGzStream::finish() {
    while (state_ == Gzip::kReading)
        if (inflate_more() < 0) break;
    // The bytes after the stream, read for whoever watches the file.
    z_.avail_in = 0;
    while (state_ != Gzip::kReadError && !file_ended_)
        if (!read_file()) break;
}

}  // namespace swmgmt
