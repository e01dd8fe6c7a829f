// A core archive's tar stream, read from an open file: the file's bytes as
// they are read (to whoever watches them: the SHA-256, the progress), the
// gzip stream inflated by zlib, which checks every member's header and its
// trailer (the CRC-32 and the length of what it holds), and the tar
// stream handed to libarchive's tar reader.
#pragma once

#include <archive.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swmgmt {

// What a file that is not one is refused as.
inline constexpr char kNotTarGz[] = "not a gzip-compressed tar archive";

class TarGzStream {
public:
    enum class Gzip {
        kReading,  // not read to its end yet
        kWhole,    // every member ended with a trailer that matches
        kNotGzip,  // the file does not start as a gzip stream
        kCut,      // the file ends inside a member
        kDamaged,  // zlib refused the stream (a trailer that does not match,
                   // say); why() tells
        kReadError,
    };

    // Called with the file's bytes in order, as they are read.
    struct Watcher {
        virtual void bytes(const unsigned char *data, size_t size) = 0;

    protected:
        ~Watcher() = default;
    };

    // Reads fd from where it stands.
    explicit TarGzStream(int fd, Watcher *watcher = nullptr);
    ~TarGzStream();
    TarGzStream(const TarGzStream &) = delete;
    TarGzStream &operator=(const TarGzStream &) = delete;

    // A libarchive reader (tar only) of the tar stream, owned by this; null
    // with tar_error() when it cannot be made.
    archive *reader();
    const std::string &tar_error() const { return tar_error_; }
    // Reads the rest of the file: the gzip stream to its end, then any bytes
    // after it (not a gzip member) unread by zlib.
    void finish();

    Gzip gzip() const { return state_; }
    // Why a gzip stream read to its end is not whole ("incomplete: cut
    // short (...)", kNotTarGz), or "" when it is.
    std::string incomplete() const;
    // What went wrong, in zlib's or the system's words.
    const std::string &why() const { return why_; }
    int read_errno() const { return read_errno_; }
    // The file's bytes read so far.
    uint64_t file_bytes() const { return file_bytes_; }

private:
    static la_ssize_t read_callback(archive *, void *self, const void **block);
    // Up to out_.size() bytes of the tar stream into out_; 0 at its end,
    // -1 on a read error.
    la_ssize_t inflate_more();
    bool read_file();

    int fd_;
    Watcher *watcher_;
    z_stream z_{};
    bool z_ready_ = false;
    Gzip state_ = Gzip::kReading;
    std::string why_, tar_error_;
    int read_errno_ = 0;
    uint64_t file_bytes_ = 0;
    bool file_ended_ = false;
    bool first_member_ = true;
    bool at_member_start_ = true;
    std::vector<unsigned char> in_ = std::vector<unsigned char>(1 << 16);
    std::vector<unsigned char> out_ = std::vector<unsigned char>(1 << 16);
    struct ReaderFree {
        void operator()(archive *a) const { (void)archive_read_free(a); }
    };
    std::unique_ptr<archive, ReaderFree> reader_;
};

}  // namespace swmgmt
