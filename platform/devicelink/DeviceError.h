// The one place where a failed system call becomes a device error code
// (DeviceErrorCodes.h).
#pragma once

#include <cstdint>

#include "platform/devicelink/DeviceErrorCodes.h"

// The device's error code for an errno value. Unknown values map to
// CE_ERROR_GEN_FAILURE; 0 maps to CE_ERROR_SUCCESS.
std::uint32_t DeviceErrorFromErrno(int err);
