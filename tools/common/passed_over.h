// The one rule by which both front ends tell the archives that the
// library's core walk passed over (swmgmt's cores warning, the subagent's
// corePassedOver): an archive of the listing (CoreDirectory::archive(i),
// the names the strict reading takes as archives) of a module of this
// switch (one the platform manager gives an entity index) that no answer of
// the walk was, an answer being every archive whose name reads as its
// module, process name and pid.  So a process name of 100 bytes or more,
// which the walk cannot key, is passed over, and so is an archive the walk
// went past because its status could not be read; an archive of a module
// without an entity index is no module's of this switch and is not.
//
// Both kinds are what the walk's answers cannot show: WalkCoverage::unlisted
// names every such archive and why, for what cores reports beside its rows.
// WalkPromise tells the same of an archive without a walk, from what the
// walk promises, for cores prune, which says of each archive it plans over
// whether cores lists it and must not pay a walk for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/core_directory.h"
#include "sysmgrcmi.h"

namespace front_end {

class WalkCoverage {
public:
    // dir outlives the coverage.
    explicit WalkCoverage(const CoreDirectory &dir);

    // One answer of the walk.
    void handed_out(const sysmgrcmi_core_entry &e);
    // The same, for a caller that has the answer's dir.find() already.
    void handed_out(std::span<const uint32_t> exact);

    // The positions among dir's archives of the archives passed over, in the
    // listing's order; the platform manager is asked with handle.
    std::vector<size_t> passed_over(uint32_t handle) const;

    // Why an archive of the listing is no answer of the walk.
    enum class Unlisted : uint8_t {
        kProcessNameTooLong,  // passed over: 100 bytes or more, no key
        kPassedOver,          // passed over: gone or not followed then
        kNoEntityIndex,       // of a module this switch does not have
    };
    struct UnlistedArchive {
        size_t archive;  // its position among dir's archives
        Unlisted why;
    };
    // Every archive of the listing that no answer of the walk was, in the
    // order of the walk's keys (module, process-name length, process name),
    // then by pid and name: those passed_over() names and those of modules
    // without an entity index.
    std::vector<UnlistedArchive> unlisted(uint32_t handle) const;

    // The reason's word in JSON ("process-name-too-long", "passed-over",
    // "no-entity-index") and in a sentence.
    static const char *word(Unlisted why);
    static std::string sentence(Unlisted why, uint32_t module);

private:
    const CoreDirectory &dir_;
    std::vector<bool> handed_out_;
};

// What the walk promises of an archive of the listing, told without
// walking: it hands out every archive whose name it can key (a strict name
// with a process name under 100 bytes) of a module with an entity index,
// unless its status (a link followed) fails with ENOENT, ELOOP or ENOTDIR,
// when it passes it over; any other status failure stops the walk there,
// and then what it would show is unknown.
class WalkPromise {
public:
    enum class Verdict : uint8_t {
        kListed,
        kUnknown,
        kProcessNameTooLong,
        kPassedOver,
        kNoEntityIndex,
    };
    // The platform manager is asked with handle, once a module.
    explicit WalkPromise(uint32_t handle);
    // status_errno: 0 when the archive's status, a link followed, can be
    // had; else the errno of its failure.
    Verdict of(const ListedArchive &a, int status_errno);
    // "listed", unlisted()'s words; nullptr for kUnknown.
    static const char *word(Verdict v);

private:
    uint32_t handle_;
    std::vector<int8_t> known_;  // per module: -1 not asked, 0 or 1
};

// The order of the walk's answers among archives it hands out: module,
// process-name length and bytes, then the catalogue's (names' bytes where
// the catalogue ties them).
bool walk_order_before(const ListedArchive &a, const ListedArchive &b);

}  // namespace front_end
