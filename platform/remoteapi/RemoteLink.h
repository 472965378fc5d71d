// The provider's state behind the eleven exported functions: the link to the
// emulated handheld and the device handles open over it.
//
// One instance per process (the API has no link object of its own), created
// on first use. Its lock serialises every call, so the functions may be called
// from any thread. The last device error and the last link result are kept per
// thread (thread_local), as the device keeps its last error per thread; they
// are the only other state of the library.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/UniqueFd.h"
#include "platform/remoteapi/DeviceRegistration.h"
#include "platform/remoteapi/DeviceRoot.h"
#include "platform/remoteapi/RemoteApi.h"

class RemoteLink {
public:
    static RemoteLink& Instance();

    std::int32_t Init(CeRapiInit* init);
    std::int32_t Uninit();
    CeHandle CreateFile(const CeWChar* fileName, std::uint32_t access, std::uint32_t creation);
    CeBool WriteFile(CeHandle file, const void* buffer, std::uint32_t bytes,
                     std::uint32_t* written);
    CeBool ReadFile(CeHandle file, void* buffer, std::uint32_t bytes, std::uint32_t* read);
    CeBool CloseHandle(CeHandle object);
    std::uint32_t GetFileSize(CeHandle file, std::uint32_t* sizeHigh);
    CeBool CreateProcess(const CeWChar* imageName, const CeWChar* commandLine,
                         CeProcessInformation* information);
    std::int32_t GetSpecialFolderPath(std::int32_t folder, std::uint32_t length, CeWChar* buffer);

    // This thread's last results.
    static std::uint32_t LastError();
    static std::int32_t LastLinkResult();
    // Records a failure of a call that could not even start (e.g. out of memory).
    static void SetFailure(std::uint32_t deviceError);

private:
    struct OpenFile {
        UniqueFd fd;
        bool readable = false;
        bool writable = false;
    };

    RemoteLink() = default;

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
    std::map<CeHandle, OpenFile> m_files;
    CeHandle m_nextHandle = 1;
};
