#include "status_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace testing_support {
namespace {

void put_be32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_be64(std::vector<uint8_t> &out, uint64_t v) {
    put_be32(out, static_cast<uint32_t>(v >> 32));
    put_be32(out, static_cast<uint32_t>(v));
}

void remove_tree(const std::string &path) {
    if (DIR *d = opendir(path.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            remove_tree(path + "/" + e->d_name);
        }
        closedir(d);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

std::vector<uint8_t> record_bytes(const StatusRecord &r) {
    std::vector<uint8_t> out;
    put_be64(out, r.wwn);
    put_be32(out, static_cast<uint32_t>(r.reason_code));
    put_be32(out, r.syserr);
    put_be32(out, r.unread);
    put_be32(out, r.invalid);
    out.insert(out.end(), r.ip.begin(), r.ip.end());
    return out;
}

std::vector<uint8_t> StatusFile::bytes() const {
    const uint32_t n = count.value_or(static_cast<uint32_t>(records.size()));
    const uint32_t array_at =
        array_offset.value_or(static_cast<uint32_t>(kHeaderBytes + gap));
    const uint64_t strings_end = uint64_t{array_at} +
                                 records.size() * kRecordBytes +
                                 strings_area.size();
    std::vector<uint8_t> out;
    put_be32(out, magic);
    put_be32(out, version);
    put_be32(out, array_at);
    put_be32(out, end_offset.value_or(static_cast<uint32_t>(strings_end)));
    put_be32(out, n);
    put_be32(out, 0xA5A5A5A5);  // the two words the loader never reads
    put_be32(out, 0x5A5A5A5A);
    out.insert(out.end(), gap, 0xEE);
    for (const auto &r : records) {
        auto b = record_bytes(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), strings_area.begin(), strings_area.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    if (cut_at && *cut_at < out.size()) out.resize(*cut_at);
    return out;
}

void StatusFile::write(const char *path) const {
    write_file(path, bytes());
}

void write_bytes(const char *path, const void *data, size_t size, mode_t mode) {
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error(std::string("create ") + path);
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    fchmodat(AT_FDCWD, path, mode, 0);
    if (done != size) throw std::runtime_error(std::string("write ") + path);
}

void write_file(const char *path, const std::vector<uint8_t> &contents,
                mode_t mode) {
    write_bytes(path, contents.data(), contents.size(), mode);
}

void write_file(const char *path, const std::string &contents, mode_t mode) {
    write_bytes(path, contents.data(), contents.size(), mode);
}

void empty_directory(const char *dir) {
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            remove_tree(std::string(dir) + "/" + e->d_name);
        }
        closedir(d);
    }
}

}  // namespace testing_support
