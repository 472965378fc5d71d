// The provider as the viewer sees it, for the provider's tests: loaded with
// dlopen and resolved by name, and small readers of what device programs report.
#pragma once

#include <dlfcn.h>
#include <poll.h>

#include <string>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"

// The provider as the viewer sees it: a library handle and eleven pointers.
struct Provider {
    void* library = nullptr;
    PFN_CeRapiInitEx CeRapiInitEx = nullptr;
    PFN_CeRapiUninit CeRapiUninit = nullptr;
    PFN_CeCreateFile CeCreateFile = nullptr;
    PFN_CeWriteFile CeWriteFile = nullptr;
    PFN_CeReadFile CeReadFile = nullptr;
    PFN_CeCloseHandle CeCloseHandle = nullptr;
    PFN_CeGetLastError CeGetLastError = nullptr;
    PFN_CeGetFileSize CeGetFileSize = nullptr;
    PFN_CeCreateProcess CeCreateProcess = nullptr;
    PFN_CeGetSpecialFolderPath CeGetSpecialFolderPath = nullptr;
    PFN_CeRapiGetError CeRapiGetError = nullptr;

    // Loads the library and resolves the names; returns how many resolved.
    int Load(const std::string& path) {
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return -1;
        }
        void** slots[kRemoteApiFunctionCount] = {reinterpret_cast<void**>(&CeRapiInitEx),
                                                 reinterpret_cast<void**>(&CeRapiUninit),
                                                 reinterpret_cast<void**>(&CeCreateFile),
                                                 reinterpret_cast<void**>(&CeWriteFile),
                                                 reinterpret_cast<void**>(&CeReadFile),
                                                 reinterpret_cast<void**>(&CeCloseHandle),
                                                 reinterpret_cast<void**>(&CeGetLastError),
                                                 reinterpret_cast<void**>(&CeGetFileSize),
                                                 reinterpret_cast<void**>(&CeCreateProcess),
                                                 reinterpret_cast<void**>(&CeGetSpecialFolderPath),
                                                 reinterpret_cast<void**>(&CeRapiGetError)};
        int found = 0;
        for (int i = 0; i < kRemoteApiFunctionCount; ++i) {
            *slots[i] = ::dlsym(library, kRemoteApiFunctionNames[i]);
            found += *slots[i] != nullptr ? 1 : 0;
        }
        return found;
    }

    // The provider's own link choice; null when it lacks it.
    PFN_VistrelSetDeviceLink SetDeviceLink() const {
        return reinterpret_cast<PFN_VistrelSetDeviceLink>(::dlsym(library, "VistrelSetDeviceLink"));
    }
    PFN_VistrelGetLinkReport GetLinkReport() const {
        return reinterpret_cast<PFN_VistrelGetLinkReport>(::dlsym(library, "VistrelGetLinkReport"));
    }
    PFN_VistrelScanHostKey ScanHostKey() const {
        return reinterpret_cast<PFN_VistrelScanHostKey>(::dlsym(library, "VistrelScanHostKey"));
    }
    PFN_VistrelTrustHostKey TrustHostKey() const {
        return reinterpret_cast<PFN_VistrelTrustHostKey>(::dlsym(library, "VistrelTrustHostKey"));
    }
    PFN_VistrelProbeDevice ProbeDevice() const {
        return reinterpret_cast<PFN_VistrelProbeDevice>(::dlsym(library, "VistrelProbeDevice"));
    }
    PFN_VistrelCheckLibraries CheckLibraries() const {
        return reinterpret_cast<PFN_VistrelCheckLibraries>(
            ::dlsym(library, "VistrelCheckLibraries"));
    }

    // CeCreateFile as the viewer calls it (its sharing, no attributes).
    CeHandle Open(const std::string& path, std::uint32_t access, std::uint32_t creation) const {
        std::u16string wide(path.begin(), path.end());
        return CeCreateFile(wide.c_str(), access,
                            access == CE_GENERIC_READ ? CE_FILE_SHARE_READ : CE_FILE_SHARE_WRITE,
                            nullptr, creation, CE_FILE_ATTRIBUTE_NORMAL, 0);
    }

    // WriteRemoteFile's steps: create new, one write, close. 0, the device's
    // error of the creation, or 1 when not all was written.
    std::uint32_t WriteNew(const std::string& path, const std::string& data) const {
        CeHandle file = Open(path, CE_GENERIC_WRITE, CE_CREATE_NEW);
        if (file == CE_INVALID_HANDLE_VALUE) {
            return CeGetLastError();
        }
        std::uint32_t written = 0;
        CeWriteFile(file, data.data(), static_cast<std::uint32_t>(data.size()), &written, nullptr);
        CeCloseHandle(file);
        return written == data.size() ? 0 : 1;
    }

    ~Provider() {
        if (library != nullptr) {
            ::dlclose(library);
        }
    }
};

inline std::u16string Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

// Waits for the record's event as the viewer does (at most 3000 ms).
inline bool EventSignalled(const CeRapiInit& init) {
    pollfd p{init.nEventFd, POLLIN, 0};
    return init.nEventFd >= 0 && ::poll(&p, 1, 3000) == 1 && (p.revents & POLLIN) != 0;
}

// Reads key=value lines of the probe's report.
inline std::string ReportValue(const std::string& report, const std::string& key) {
    std::size_t at = report.find(key + "=");
    if (at == std::string::npos) {
        return "<none>";
    }
    at += key.size() + 1;
    return report.substr(at, report.find('\n', at) - at);
}
