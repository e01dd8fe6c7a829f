// Steps the core commands share: the core directory, read for itself so
// that a missing or unreadable one is told apart from one without
// archives, the exact resolution of a core URI, and the archive a command's
// words name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "common/core_directory.h"
#include "common/walk_paths.h"
#include "sysmgrcmi.h"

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

// The INSTANCE-th archive (from 1) of exactly PROCESS on MODULE, as the
// words give them: the walk's row of that key, the one cores lists (GETNEXT
// from the row before it compares the key exactly, where GET would count
// loosely).  kExitOk with the entry, and dir listed; else the exit status
// of the error reported.  instance_word names the third word in messages
// (INSTANCE, N).
int core_row(const Cli &cli, const std::string &module,
             const std::string &process, const std::string &instance,
             const char *instance_word, CoreDirectory &dir,
             sysmgrcmi_core_entry &entry);

// The archive of e, a row of the walk, as cores gives a row its path
// (front_end::WalkPaths): the archive it chose, when no other answer of
// its process chose it too; nothing when no single archive is e's.
std::optional<front_end::WalkPaths::Choice> own_archive(
    const Cli &cli, const CoreDirectory &dir, const sysmgrcmi_core_entry &e);

// The archive words name: ARCHIVE (a path, or a core://MODULE/PID URI
// resolved exactly) or MODULE PROCESS N (core_row's archive, own_archive's
// path).  kExitOk with
// its path; else the exit status of the error reported.
int archive_named(const Cli &cli, const std::vector<std::string> &words,
                  std::string &path);

}  // namespace swmgmt
