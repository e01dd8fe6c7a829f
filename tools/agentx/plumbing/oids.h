// Where the subagent's objects lie (mibs/SWMGMT-MIB.txt).
#pragma once

#include "plumbing/mib_table.h"

namespace agentx {

// swmgmtMIB: enterprises 32473 (reserved for documentation) . 1
inline Oid swmgmt_oid(std::initializer_list<oid> tail) {
    // The tail follows the fixed prefix, so swmgmt_oid({1, 2, 14}) gives
    // 1.3.6.1.4.1.32473.1.1.2.14. The objects below are all built on this prefix, and changing it
    // moves every one of them.
    Oid o = {1, 3, 6, 1, 4, 1, 32473, 1};
    o.insert(o.end(), tail);
    return o;
}

inline const Oid kSupState = swmgmt_oid({1, 1, 1});
inline const Oid kSupRedundancyMode = swmgmt_oid({1, 1, 2});
inline const Oid kSupPeerState = swmgmt_oid({1, 1, 3});
// A table's OID stops at the table itself: register_table puts the entry at .1 below it, and the
// column and the row's index come after that.
inline const Oid kDirTable = swmgmt_oid({1, 1, 4});
inline const Oid kCoreStatus = swmgmt_oid({1, 2, 1});
inline const Oid kCoreStatusCode = swmgmt_oid({1, 2, 2});
inline const Oid kCoreTable = swmgmt_oid({1, 2, 3});
inline const Oid kCorePassedOver = swmgmt_oid({1, 2, 4});
inline const Oid kFabricStatus = swmgmt_oid({1, 3, 1});
inline const Oid kFabricStatusCode = swmgmt_oid({1, 3, 2});
inline const Oid kFabricTable = swmgmt_oid({1, 3, 3});

// What the notifications carry, and the counters beside them.
inline const Oid kSupPreviousState = swmgmt_oid({1, 1, 5});
inline const Oid kSupPreviousRedundancyMode = swmgmt_oid({1, 1, 6});
inline const Oid kSupPreviousPeerState = swmgmt_oid({1, 1, 7});
inline const Oid kDirTableLastChange = swmgmt_oid({1, 1, 8});
inline const Oid kCoreArchivesCreated = swmgmt_oid({1, 2, 5});
inline const Oid kCoreTableLastChange = swmgmt_oid({1, 2, 6});
inline const Oid kCoreNotificationsSuppressed = swmgmt_oid({1, 2, 7});
inline const Oid kCoreSuppressedProcess = swmgmt_oid({1, 2, 8});
inline const Oid kCoreSuppressedCount = swmgmt_oid({1, 2, 9});
inline const Oid kFabricFailedSwitches = swmgmt_oid({1, 3, 4});
inline const Oid kFabricFirstFailedWwn = swmgmt_oid({1, 3, 5});
inline const Oid kFabricFileTime = swmgmt_oid({1, 3, 6});
inline const Oid kFabricTableLastChange = swmgmt_oid({1, 3, 7});
inline const Oid kCoreSize = swmgmt_oid({1, 2, 10});

// Space in the core directory: the totals and the per-process table.
inline const Oid kCoreTotalSize = swmgmt_oid({1, 2, 11});
// This names the object, not its instance: register_scalar answers at .0 below it, so the 0 must
// not be written into the tail.
inline const Oid kCoreFsFree = swmgmt_oid({1, 2, 12});
inline const Oid kCoreFsTotal = swmgmt_oid({1, 2, 13});
inline const Oid kCoreProcessTable = swmgmt_oid({1, 2, 14});

// The counters' discontinuity, and the notifications dropped while the
// master was away.
inline const Oid kCoreCounterDiscontinuityTime = swmgmt_oid({1, 2, 15});
inline const Oid kCoreNotificationsDropped = swmgmt_oid({1, 2, 16});
inline const Oid kCoreSignatureTable = swmgmt_oid({1, 2, 17});
// 18 is the highest number used under 1.2, whose objects are spread over several groups here. A
// new one needs a number that no other line holds, since managers address objects by number.
inline const Oid kCoreSignaturesPending = swmgmt_oid({1, 2, 18});

// The notifications (swmgmtNotifications, swmgmtMIB.0).
inline const Oid kCoreArchiveCreated = swmgmt_oid({0, 1});
// SMIv2 wants a 0 just before a notification's own number, so that it converts to an SNMPv1 trap
// and back; hence {0, 2} and not {2}.
inline const Oid kCoreArchiveRemoved = swmgmt_oid({0, 2});
inline const Oid kFabricCopyFailed = swmgmt_oid({0, 3});
inline const Oid kSupStateChanged = swmgmt_oid({0, 4});
inline const Oid kCoreNotificationsSuppressedSummary = swmgmt_oid({0, 5});

}  // namespace agentx
