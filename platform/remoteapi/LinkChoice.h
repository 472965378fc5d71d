// The provider's one piece of state: the device link the caller chose
// (DeviceLinkApi.h) and its back ends. One instance per process (the remote
// API has no link object of its own), made on first use. Its lock serialises
// every call of the exported functions, so they may come from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteLink.h"
#include "platform/remoteapi/ssh/SshDeviceLink.h"

class LinkChoice {
public:
    static LinkChoice& Instance();

    // Runs call(backend) under the lock with the chosen back end.
    template <typename Call>
    auto With(Call call) {
        std::lock_guard<std::mutex> guard(m_lock);
        return call(*m_active);
    }

    std::int32_t Choose(const VistrelDeviceLink* link);
    bool ScanHostKey(std::string* fingerprint);
    bool TrustHostKey();
    bool ProbeDevice(std::string* text);
    std::int32_t CheckLibraries(std::string_view program, std::string* missing);
    bool LinkAlive();
    std::int32_t SetStartEntry(bool wanted, const std::string& arguments);
    std::int32_t EndAgent();

private:
    LinkChoice() = default;

    std::mutex m_lock;
    RemoteLink m_handheld;
    std::unique_ptr<SshDeviceLink> m_ssh;
    DeviceLinkBackend* m_active = &m_handheld;
};
