// The core directory filter's test of one name, under the current
// patterns; filename_select of each struct dirent layout calls it.  Apart
// from archive_names.h so that it can be included where struct dirent is
// the host's default rather than the large-file one.
#pragma once

namespace sysmgrcmi::core {

// 1 when the filter accepts name under the current patterns (the
// toolbox's archive_selected), else 0.
int name_selected(const char *name);

}  // namespace sysmgrcmi::core
