// One way of reaching a device behind the eleven remote-API functions: the
// emulated handheld on this computer (RemoteLink) or a device over SSH
// (ssh/SshDeviceLink). The exported functions hand each call to the back end
// the caller chose (DeviceLinkApi.h); every back end keeps the functions'
// contract of RemoteApi.h and records each call's results with
// SetCallResult (CallResult.h). The exports serialise the calls: a back end
// is used by one thread at a time. They also check what needs no device:
// WriteFile and ReadFile get a buffer for their count (or a count of 0) and a
// count place already set to 0 (or null).
#pragma once

#include <cstdint>
#include <string>

#include "platform/remoteapi/RemoteApi.h"

class DeviceLinkBackend {
public:
    virtual ~DeviceLinkBackend() = default;

    virtual std::int32_t Init(CeRapiInit* init) = 0;
    virtual std::int32_t Uninit() = 0;
    virtual CeHandle CreateFile(const CeWChar* fileName, std::uint32_t access,
                                std::uint32_t creation) = 0;
    virtual CeBool WriteFile(CeHandle file, const void* buffer, std::uint32_t bytes,
                             std::uint32_t* written) = 0;
    virtual CeBool ReadFile(CeHandle file, void* buffer, std::uint32_t bytes,
                            std::uint32_t* read) = 0;
    virtual CeBool CloseHandle(CeHandle object) = 0;
    virtual std::uint32_t GetFileSize(CeHandle file, std::uint32_t* sizeHigh) = 0;
    virtual CeBool CreateProcess(const CeWChar* imageName, const CeWChar* commandLine,
                                 CeProcessInformation* information) = 0;
    virtual std::int32_t GetSpecialFolderPath(std::int32_t folder, std::uint32_t length,
                                              CeWChar* buffer) = 0;

    // VistrelSetStartEntry (DeviceLinkApi.h): the kind now on the device, or
    // VISTREL_START_ENTRY_FAILED with the link report set. arguments are
    // checked by the caller.
    virtual std::int32_t SetStartEntry(bool wanted, const std::string& arguments) = 0;
    // VistrelEndAgent: how many agents were ended, or -1 with the link
    // report set.
    virtual std::int32_t EndAgent() = 0;
};
