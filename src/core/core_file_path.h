// The chosen archive's path, shared by the entry lookup and the URI
// resolution: each core call overwrites it.
#pragma once

namespace sysmgrcmi::core {

// Writes "dir/name" into the buffer, cut to 255 characters, and returns it.
const char *set_core_file_path(const char *dir, const char *name);

}  // namespace sysmgrcmi::core
