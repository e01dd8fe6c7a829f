// An archive opened for reading only when it is a regular file: a FIFO
// named like one never blocks the opening, a device is never opened, and
// the file read is the very file whose status was checked.
#pragma once

#include <sys/stat.h>

#include <string>

namespace front_end {

// A descriptor (O_RDONLY | O_CLOEXEC) of the regular file at path, which a
// link may name, with its status in st; -1 with the reason in error (the
// errno text, or "not a regular file" with errno EINVAL) when it cannot be
// had.
int open_regular_file(const std::string &path, struct stat &st,
                      std::string &error);

}  // namespace front_end
