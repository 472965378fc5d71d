// The back end of a device over SSH (DeviceLinkApi.h says what it offers):
// every device call is one run of the system's ssh through the link's control
// connection, running DeviceShellScript on the device.
//
// Handles live here, not on the device: a handle names a device path and
// what it was opened for; a write handle appends at the file's end (the only
// way the remote API's callers write: a new file, written in order), a read
// handle keeps its position. A handle's size is the one the device reported
// when it was opened, grown by what was written through it: the remote API's
// callers ask for the size right after the open, and every round trip to the
// device counts. No device call takes longer than kCallTimeoutMs.
// Used by one thread at a time (the exports serialise).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devicelink/SshLinkCommand.h"
#include "platform/remoteapi/DeviceHandleTable.h"
#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/DeviceLinkBackend.h"
#include "platform/remoteapi/ssh/CommandRun.h"

class SshDeviceLink final : public DeviceLinkBackend {
public:
    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kCallTimeoutMs = 30000;

    // At each link the device gets the carried installer of its uname -m
    // (DeviceInstallers.h) as windows/wceload.exe when it holds no installer
    // of that size; a device of an architecture without one gets none.
    explicit SshDeviceLink(SshLinkSettings settings);
    ~SshDeviceLink() override;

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

    // VistrelScanHostKey / VistrelTrustHostKey.
    bool ScanHostKey(std::string* fingerprint);
    bool TrustHostKey();
    // VistrelProbeDevice: needs the link.
    bool ProbeDevice(std::string* text);
    // VistrelCheckLibraries: needs the link; *missing gets one library a line.
    std::int32_t CheckLibraries(std::string_view program, std::string* missing);
    // VistrelSetStartEntry: the script's startentry step.
    std::int32_t SetStartEntry(bool wanted, const std::string& arguments) override;
    // VistrelEndAgent: the script's endagent step.
    std::int32_t EndAgent() override;
    // VistrelLinkAlive: the control master answers (ssh -O check). A master
    // gone closes the link here too.
    bool LinkAlive();

private:
    struct OpenFile {
        std::vector<std::string> components;
        bool readable = false;
        bool writable = false;
        std::uint64_t position = 0;
        std::uint64_t size = 0;  // as the device said at the open, plus what was appended
    };

    // ssh's arguments up to and including the destination, for this link.
    std::vector<std::string> SshArguments(const std::vector<std::string>& extra) const;
    // Runs DeviceShellScript on the device over the control connection.
    CommandResult RunOnDevice(const std::string& op, const std::string& arg,
                              const std::string& arg2, const std::vector<std::string>& components,
                              std::string_view input = {});
    // The device error of a failed script run; also notices a lost link.
    std::uint32_t ScriptError(const CommandResult& result);
    // The connection is gone: report says why; every later call fails as
    // without a link.
    void DropLink(const std::string& report);
    bool CheckLink();
    // The open handle, when the link is up and the handle was opened for
    // access (a member of OpenFile; null: any); else null with the error.
    OpenFile* FindFile(CeHandle file, bool OpenFile::*access);
    bool SetUpDevice(std::string* report);
    void CloseMaster();
    std::vector<std::string> Environment() const;

    SshLinkSettings m_settings;
    std::string m_controlPath;
    std::string m_scannedKeys;  // known-hosts lines from the last scan
    bool m_bLinked = false;
    int m_event = -1;  // the eventfd of the last CeRapiInitEx
    DeviceHandleTable<OpenFile> m_files;
};
