// CDeviceFileSend: copies files of this computer into a folder of a device
// reached over SSH (or of the emulated handheld on this computer, by the same
// script run here), one after another, on a thread of its own.
//
// Each file is one ssh run through the link's control connection (the link's
// own options and host-key checks, SshLinkCommand.h) that runs
// DeviceFileScript on the device with the file's bytes on its stdin; every
// name goes to the device as a quoted word, never as shell text. The device
// keeps the bytes in a hidden part file of the folder until they have all
// arrived, then gives it its name (DeviceFileName.h: a name that exists is
// numbered, nothing is overwritten). A transfer that fails or is cancelled
// leaves nothing behind: the device removes the part file itself, and a
// second run removes it once more should the first have been cut off.
//
// Threads: Send, Cancel, Progress, TakeResults and IsRunning on the owner's
// thread (the UI thread); the owner looks at Progress and TakeResults when
// it likes (a timer). Nothing is ever called back, so the transfer never
// waits for the owner.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devicelink/SshLinkCommand.h"

inline constexpr char kDefaultSendFolder[] = "~/Downloads";

struct FileSendTarget {
    // A device on this computer (the emulated handheld): the script runs
    // here, without ssh, on a folder of the device's root.
    bool local = false;
    SshLinkSettings ssh;
    std::string controlPath;  // the link's control socket (SshControlPath())
    std::string folder = kDefaultSendFolder;
    // How long a transfer may go without any progress before the link counts
    // as lost.
    int stallMs = 60000;
};

struct FileSendItem {
    std::string localPath;
    std::string deviceName;  // the name asked for on the device
};

enum class FileSendOutcome {
    kSent,          // deviceName is the name it got
    kRefusedName,   // the name would leave the folder (DeviceFileName.h)
    kUnreadable,    // the file here cannot be read (detail: why)
    kDeviceFailed,  // the device refused or failed (detail: its message)
    kLinkFailed,    // ssh cannot reach the device (detail: ssh's message)
    kCancelled,
};

struct FileSendResult {
    FileSendItem item;
    FileSendOutcome outcome = FileSendOutcome::kCancelled;
    std::string deviceName;
    std::string detail;
};

struct FileSendProgress {
    bool running = false;
    std::string name;            // the file in flight (its device name)
    std::uint64_t done = 0;      // its bytes sent so far
    std::uint64_t total = 0;     // its size
    std::int64_t elapsedMs = 0;  // since it started
    std::size_t index = 0;       // files finished before it
    std::size_t count = 0;       // files finished, in flight and waiting
};

class CDeviceFileSend {
public:
    explicit CDeviceFileSend(FileSendTarget target);
    ~CDeviceFileSend();  // cancels and waits
    CDeviceFileSend(const CDeviceFileSend&) = delete;
    CDeviceFileSend& operator=(const CDeviceFileSend&) = delete;

    // Queues the files behind those waiting and starts sending. False when
    // no thread can be made (the files are then not queued).
    bool Send(const std::vector<FileSendItem>& items);
    // Ends the transfer in flight and drops the waiting ones (each reported
    // as cancelled).
    void Cancel();
    // Files are in flight or waiting.
    bool IsRunning() const { return m_bActive.load(); }
    FileSendProgress Progress() const;
    // The files finished since the last call, in order.
    std::vector<FileSendResult> TakeResults();

private:
    void Run();
    FileSendResult SendOne(const FileSendItem& item);
    // Runs ssh with the script; input (may be -1) gives size bytes to its
    // stdin. The exit code (255 also when ssh could not run or stalled), the
    // last line of its stderr and its stdout.
    struct ScriptRun {
        int exitCode = 255;
        bool cancelled = false;
        bool inputFailed = false;  // reading the file here failed (errno in inputError)
        int inputError = 0;
        std::string out;
        std::string err;
    };
    ScriptRun RunScript(const std::vector<std::string>& words, int input, std::uint64_t size,
                        bool cancellable);

    const FileSendTarget m_target;
    const std::vector<std::string> m_environment;
    mutable std::mutex m_lock;  // guards the members below up to m_thread
    std::deque<FileSendItem> m_queue;
    std::vector<FileSendResult> m_results;
    FileSendProgress m_progress;
    std::chrono::steady_clock::time_point m_fileStart;
    std::thread m_thread;
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bClosing{false};
};
