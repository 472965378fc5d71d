// The back end of the emulated handheld on this computer: the link to it and
// the device handles open over it. Its lock serialises every call, so it may
// be called from any thread; results are recorded per thread (CallResult.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/UniqueFd.h"
#include "platform/devicelink/DeviceRegistration.h"
#include "platform/devicelink/DeviceRoot.h"
#include "platform/remoteapi/DeviceHandleTable.h"
#include "platform/remoteapi/DeviceLinkBackend.h"
#include "platform/remoteapi/RemoteApi.h"

class RemoteLink final : public DeviceLinkBackend {
public:
    RemoteLink() = default;

    std::int32_t Init(CeRapiInit* init) override;
    std::int32_t Uninit() override;
    CeHandle CreateFile(const CeWChar* fileName, std::uint32_t access,
                        std::uint32_t creation) override;
    CeBool WriteFile(CeHandle file, const void* buffer, std::uint32_t bytes,
                     std::uint32_t* written) override;
    CeBool ReadFile(CeHandle file, void* buffer, std::uint32_t bytes, std::uint32_t* read) override;
    CeBool CloseHandle(CeHandle object) override;
    std::uint32_t GetFileSize(CeHandle file, std::uint32_t* sizeHigh) override;
    CeBool CreateProcess(const CeWChar* imageName, const CeWChar* commandLine,
                         CeProcessInformation* information) override;
    std::int32_t GetSpecialFolderPath(std::int32_t folder, std::uint32_t length,
                                      CeWChar* buffer) override;
    // The handheld's own start entry (HandheldStartEntry.h).
    std::int32_t SetStartEntry(bool wanted, const std::string& arguments) override;
    // The handheld's agents (AgentProcesses.h).
    std::int32_t EndAgent() override;

private:
    struct OpenFile {
        UniqueFd fd;
        bool readable = false;
        bool writable = false;
    };

    // True when a link is open and its device still runs; otherwise records
    // the link failure (and CE_ERROR_NOT_READY) and returns false. Lock held.
    bool CheckLink();
    // Closes the link's handles and forgets the device. Lock held.
    void DropLink();

    std::mutex m_lock;
    bool m_bLinked = false;
    DeviceRegistration m_device;
    DeviceRoot m_root;
    UniqueFd m_event;  // the eventfd handed out by the last CeRapiInitEx
    DeviceHandleTable<OpenFile> m_files;
};
