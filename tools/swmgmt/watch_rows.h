// The rows swmgmt watch tells archives by, as cores --json names their
// fields: the whole GETNEXT walk once at the start, then each new archive's
// row from one GETNEXT at its place among the walk's names of its module and
// process (the walk's own order there: catalogue order), which the watch's
// events keep up to date; so an event costs a lookup, not a listing and a
// walk of the whole directory.  Where the place cannot be told for sure
// (another name of the same module, process and pid; a tie in catalogue
// order; a name the walk cannot key; an answer that is not the archive) the
// row comes from a listing and a whole walk, as cores finds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/events/event_record.h"
#include "core_lookup.h"

namespace swmgmt {

struct WatchRow {
    bool listed = false;  // a row the library hands out
    front_end::events::CoreArchive archive;
};

// The rows of the whole walk, by the archive's path, and the listing they
// were found in (listed: a CoreDirectory not listed yet); false with the
// reason in error when the directory cannot be listed.
bool walk_rows(uint32_t handle, const std::string &dir, CoreDirectory &listed,
               std::map<std::string, WatchRow> &rows, std::string &error);

// The row of the archive name (one the strict reading takes) in rows, or
// what its name says when the walk hands out no row for it.
WatchRow row_in(const std::map<std::string, WatchRow> &rows,
                const std::string &dir, const std::string &name);

// Every name of the core directory the walk can key, by its module and
// process name, in catalogue order.
class WalkPlaces {
public:
    void add(const std::string &name);
    void remove(const std::string &name);

    // The 1-based place of name among the names of its module and process,
    // when it is the only one of them with its pid (as the record reads it)
    // and ties with none in catalogue order; nothing otherwise.
    std::optional<uint32_t> place(const std::string &name) const;

private:
    struct Group {
        std::vector<std::string> names;    // catalogue order
        std::map<int32_t, uint32_t> pids;  // the record's pid: how many
    };
    std::map<std::pair<uint32_t, std::string>, Group> groups_;
};

// The row of the archive name from one GETNEXT at its place; nothing when
// the place cannot be told or the answer is not that archive (the caller
// then reads the whole walk).
std::optional<WatchRow> row_at_place(uint32_t handle, const std::string &dir,
                                     const std::string &name,
                                     const WalkPlaces &places);

}  // namespace swmgmt
