// Steps the core commands share: the core directory, read for itself so
// that a missing or unreadable one is told apart from one without
// archives, and the exact resolution of a core URI.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "core_directory.h"

namespace swmgmt {

using front_end::ArchiveName;
using front_end::base_name;
using front_end::CoreDirectory;
using front_end::ListedArchive;
using front_end::read_archive_name;

// Asks the library for the core directory and lists it; false with status
// set (kExitFailed, reason on stderr) when there is none or it cannot be
// read.
bool open_core_directory(const Cli &cli, CoreDirectory &dir, int &status);

struct UriAnswer {
    int status;                      // kExitOk: paths holds the one archive
    std::vector<std::string> paths;  // the exact candidates
};

// Resolves core://MODULE/PID through the library and keeps only archives of
// exactly that module and pid; errors reported.
UriAnswer resolve_core_uri(const Cli &cli, const std::string &uri);

}  // namespace swmgmt
