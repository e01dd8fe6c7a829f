// Where the subagent's objects lie (mibs/SWMGMT-MIB.txt).
#pragma once

#include "mib_table.h"

namespace agentx {

// swmgmtMIB: enterprises 32473 (reserved for documentation) . 1
inline Oid swmgmt_oid(std::initializer_list<oid> tail) {
    Oid o = {1, 3, 6, 1, 4, 1, 32473, 1};
    // The tail is relative to the module's root, so {1, 2, 3} yields 1.3.6.1.4.1.32473.1.1.2.3.
    // Table OIDs built this way stop at the table itself: the entry's further .1 is not part of
    // them.
    o.insert(o.end(), tail);
    return o;
}

inline const Oid kSupState = swmgmt_oid({1, 1, 1});
inline const Oid kSupRedundancyMode = swmgmt_oid({1, 1, 2});
inline const Oid kSupPeerState = swmgmt_oid({1, 1, 3});
inline const Oid kDirTable = swmgmt_oid({1, 1, 4});
inline const Oid kCoreStatus = swmgmt_oid({1, 2, 1});
inline const Oid kCoreStatusCode = swmgmt_oid({1, 2, 2});
inline const Oid kCoreTable = swmgmt_oid({1, 2, 3});
inline const Oid kCorePassedOver = swmgmt_oid({1, 2, 4});
inline const Oid kFabricStatus = swmgmt_oid({1, 3, 1});
inline const Oid kFabricStatusCode = swmgmt_oid({1, 3, 2});
inline const Oid kFabricTable = swmgmt_oid({1, 3, 3});

// Column ranges: dirPath; coreInstance..coreProcessText;
// fabricWwn..fabricReasonText.
constexpr unsigned kDirFirstColumn = 2, kDirLastColumn = 2;
// Both ends are inclusive and use the MIB's own column numbers, so 3 to 8 spans six columns.
constexpr unsigned kCoreFirstColumn = 3, kCoreLastColumn = 8;
constexpr unsigned kFabricFirstColumn = 2, kFabricLastColumn = 9;

}  // namespace agentx
