// The core directory filter's test of one name, under the two patterns;
// filename_select of each struct dirent layout calls it.  Apart from
// archive_names.h so that it can be included where struct dirent is the
// host's default rather than the large-file one.
#pragma once

namespace sysmgrcmi::core {

// 1 when name contains "tar.gz" but not "tar.gz.done", contains the
// pattern, and its first '_' is followed by the id prefix; else 0.
int name_selected(const char *name);

}  // namespace sysmgrcmi::core
