// filename_select for the host's default struct dirent, on hosts where it
// is not the large-file layout that the rest of the library is built with
// (32-bit hosts): this file alone is compiled without the large-file and
// 64-bit time interfaces.  Elsewhere the one definition in archive_names.cpp
// serves both.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <dirent.h>

#include "core/archive_filter.h"
#include "sysmgrcmi.h"

#ifdef SYSMGRCMI_FILENAME_SELECT64
#error "the header must declare the plain filename_select here"
#endif

#if defined(_DIRENT_MATCHES_DIRENT64) && !_DIRENT_MATCHES_DIRENT64
extern "C" SYSMGRCMI_EXPORT int filename_select(const struct dirent *entry) {
    return sysmgrcmi::core::name_selected(entry->d_name);
}
#endif
