// Message codes, kinds and time-outs of the system-manager exchanges.
#pragma once

#include <cstdint>

namespace sysmgrcmi::sysmgr {

inline constexpr uint32_t kDirectoryMsgCode = 0x577;
inline constexpr uint32_t kSupervisorStateMsgCode = 0x9C3;
inline constexpr uint32_t kSwitchoverCfgMsgCode = 0x568;

inline constexpr uint32_t kQueryMsgKind = 1;
inline constexpr uint32_t kConfigureMsgKind = 3;

// The three fixed words every exchange passes as arguments 6 to 8.
inline constexpr uint32_t kArg6 = 0;
inline constexpr uint32_t kArg7 = 0;
inline constexpr uint32_t kArg8 = 3;

inline constexpr uint32_t kDirectoryTimeout = 10;
inline constexpr uint32_t kSupervisorStateTimeout = 60;
inline constexpr uint32_t kRedundancyTimeout = 5;
inline constexpr uint32_t kSwitchoverTimeout = 5;

}  // namespace sysmgrcmi::sysmgr
