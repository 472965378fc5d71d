/*
 * Turns remote API calls into runs of the local ssh program. Init starts a background master
 * connection and prepares the device; later device calls pass CheckLink or FindFile, go through
 * RunOnDevice, then parse the script's output or hand the failure to ScriptError. The calls share
 * m_bLinked, which gates them, and m_files, the open handles; DropLink and Uninit reset both.
 * After a lost connection calls fail locally until Init succeeds again. Host keys need no link:
 * ScanHostKey leaves the fetched lines in m_scannedKeys and TrustHostKey appends them to the known
 * hosts file.
 */
#include "platform/remoteapi/ssh/SshDeviceLink.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ViewerPort.h"
#include "platform/devicelink/DeviceRoot.h"
#include "platform/devicelink/RuntimeDir.h"
#include "platform/devicelink/ShellQuote.h"
#include "platform/remoteapi/CallResult.h"
#include "platform/remoteapi/DevicePrograms.h"
#include "platform/remoteapi/Utf16.h"
#include "platform/remoteapi/ssh/DeviceInstallers.h"
#include "platform/remoteapi/ssh/DeviceOutput.h"
#include "platform/remoteapi/ssh/DeviceShellScript.h"
#include "platform/remoteapi/ssh/ProgramInterpreter.h"

extern char** environ;

namespace {

// Upper limit handed to Utf16ToUtf8 for file names, image names and command lines; a string it
// refuses ends the call with CE_ERROR_INVALID_NAME.
constexpr std::size_t kMaxUnits = 4096;
constexpr int kScanTimeoutMs = 15000;
// ssh -O check talks to the local master only.
constexpr int kCheckTimeoutMs = 5000;

// Makes the eventfd readable by adding 1 to its counter. An eventfd takes writes of exactly eight
// bytes, hence the 64-bit value. The result can be dropped: Init signals a descriptor it has just
// created, so the counter cannot be full.
void Signal(int event) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(event, &one, sizeof one);
    (void)ignored;
}

// Returns an empty string for a file that cannot be opened as well as for an empty one;
// ScanHostKey takes both to mean that ssh recorded no key.
std::string ReadHostFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::string text;
    if (file != nullptr) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, count);
        }
        std::fclose(file);
    }
    return text;
}

}  // namespace

SshDeviceLink::SshDeviceLink(SshLinkSettings settings) : m_settings(std::move(settings)) {
    m_controlPath = SshControlPath();
}

// The master was started with -f and would outlive this object in the background, so destruction
// has to end it as Uninit does.
SshDeviceLink::~SshDeviceLink() {
    Uninit();
}

// Copies the process environment anew for each command, so ssh sees current values such as HOME
// and SSH_AUTH_SOCK.
std::vector<std::string> SshDeviceLink::Environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    return env;
}

std::vector<std::string> SshDeviceLink::SshArguments(const std::vector<std::string>& extra) const {
    return SshLinkArguments(m_settings, m_controlPath, extra);
}

// Builds one command line for the device's login shell, which parses it once more; ShellQuote
// keeps each word whole through that. Inside the script $0 is sh, $1 the device root, $2 op, $3
// arg, $4 arg2, $5 the "--" and $6 onwards the path components. Creating windows/a.txt for writing
// thus arrives as root, create, new:w:-, an empty word, --, windows, a.txt. input becomes the
// command's standard input.
CommandResult SshDeviceLink::RunOnDevice(const std::string& op, const std::string& arg,
                                         const std::string& arg2,
                                         const std::vector<std::string>& components,
                                         std::string_view input) {
    // Appended word by word (GCC 12 warns wrongly about " " + std::string).
    std::string command = "exec /bin/sh -c ";
    command.append(ShellQuote(DeviceShellScript())).append(" sh");
    // Empty arguments are passed too: leaving out an empty arg2 would move the "--" and the
    // components down by one position.
    const std::string* words[] = {&m_settings.deviceRoot, &op, &arg, &arg2};
    for (const std::string* word : words) {
        command.append(" ").append(ShellQuote(*word));
    }
    command.append(" --");
    for (const std::string& part : components) {
        command.append(" ").append(ShellQuote(part));
    }
    // ControlMaster=no makes this run a client of the master Init started instead of letting it
    // become a master itself; -T asks for no terminal, which could alter the bytes of file
    // contents.
    std::vector<std::string> argv = SshArguments({"-o", "ControlMaster=no", "-T"});
    argv.push_back(command);
    return RunCommand(argv, Environment(), input, kCallTimeoutMs);
}

// Clears the handle table, so a pointer obtained from FindFile is dangling afterwards. The eventfd
// stays open until Uninit, because the caller of Init may still be holding its number.
void SshDeviceLink::DropLink(const std::string& report) {
    SetLinkReport(report);
    CloseMaster();
    m_bLinked = false;
    m_files.Clear();
}

// Call this after a failed run, or after a run whose answer could not be parsed. It may drop the
// link and with it all open handles, so callers must not touch an OpenFile after it returns.
std::uint32_t SshDeviceLink::ScriptError(const CommandResult& result) {
    // ssh exits with 255 for its own failures, so the script's error codes have to stay below
    // that. A run that never started, timed out or has a negative code gave no answer from the
    // script either, and each of these ends the link.
    if (!result.started || result.timedOut || result.exitCode == 255 || result.exitCode < 0) {
        DropLink(result.started ? LastLine(result.err) : "ssh cannot be started");
        SetCallResult(CE_ERROR_NOT_READY, CE_RAPI_E_NOT_LINKED);
        return CE_ERROR_NOT_READY;
    }
    // Other exit codes are the device error itself: a script that exits with 2 yields error 2.
    // Code 0 gets here when CreateProcess cannot read a process id from the output, and must not
    // be reported as success.
    const std::uint32_t error =
        result.exitCode == 0 ? CE_ERROR_GEN_FAILURE : static_cast<std::uint32_t>(result.exitCode);
    SetCallResult(error);
    return error;
}

// The link is tested first, so a handle used after a lost connection reports the missing link and
// not a bad handle. The pointer refers into m_files and is good until the table changes.
SshDeviceLink::OpenFile* SshDeviceLink::FindFile(CeHandle file, bool OpenFile::*access) {
    if (!CheckLink()) {
        return nullptr;
    }
    return m_files.Find(file, access);
}

// Tests the local flag without asking the device, so it costs no round trip; a connection that
// died unnoticed still passes and is found out by the command that follows.
bool SshDeviceLink::CheckLink() {
    if (m_bLinked) {
        return true;
    }
    SetCallResult(CE_ERROR_NOT_READY, CE_RAPI_E_NOT_LINKED);
    return false;
}

// Without a control socket there is no master to reach, so no ssh is run. The outcome of -O exit
// is ignored and the socket path removed regardless, since a master that died may leave its socket
// behind. m_bLinked is left to the callers.
void SshDeviceLink::CloseMaster() {
    struct stat st {};
    if (::lstat(m_controlPath.c_str(), &st) == 0) {
        RunCommand(SshArguments({"-O", "exit"}), Environment(), {}, 5000);
        ::unlink(m_controlPath.c_str());
    }
}

// Runs while m_bLinked is still false, which works because RunOnDevice does not check it. Failures
// go into *report and not through ScriptError; Init turns them into its result and closes the
// master.
bool SshDeviceLink::SetUpDevice(std::string* report) {
    CommandResult setup = RunOnDevice("setup", "", "", {});
    if (setup.exitCode != 0) {
        *report = "the device root " + m_settings.deviceRoot + " cannot be made on the device";
        return false;
    }
    // The installer must run on the device: the one of its architecture. One
    // the provider lacks is no failure of the link; the viewer finds no
    // agent for such a device either and says so.
    const DeviceInstaller installer = DeviceInstallerFor(OutputValue(setup.out, "arch"));
    if (installer.program.empty()) {
        return true;
    }
    // The upload is skipped when the size the device reports equals that of the carried program;
    // contents are not compared. A missing or unreadable number leads to the upload as well.
    std::uint64_t size = 0;
    if (ParseDecimal(OutputValue(setup.out, "installer"), &size) &&
        size == installer.program.size()) {
        return true;
    }
    CommandResult put = RunOnDevice(
        "put", "", "", {"windows", "wceload.exe"},
        {reinterpret_cast<const char*>(installer.program.data()), installer.program.size()});
    if (put.exitCode != 0) {
        *report = "the device installer cannot be put on the device";
        return false;
    }
    return true;
}

// Establishes the link before returning, yet also signals the eventfd for callers that wait on it.
// The descriptor stays owned by this object, which closes it in Uninit; callers must not close it.
std::int32_t SshDeviceLink::Init(CeRapiInit* init) {
    if (init == nullptr || init->cbSize != sizeof(CeRapiInit)) {
        SetCallResult(CE_ERROR_INVALID_PARAMETER, CE_RAPI_E_INVALID_ARG);
        return CE_RAPI_E_INVALID_ARG;
    }
    // Ends an earlier link first, otherwise its master, handles and eventfd would be left behind
    // when the members are overwritten.
    Uninit();
    m_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    init->nEventFd = m_event;
    if (m_event < 0) {
        init->nResult = CE_RAPI_E_RESOURCES;
        SetCallResult(CE_ERROR_NOT_ENOUGH_MEMORY, CE_RAPI_E_RESOURCES);
        return CE_RAPI_E_RESOURCES;
    }
    std::int32_t result = CE_RAPI_OK;
    std::string report;
    std::string runtimeError;
    if (!PrepareRuntimeDir(DeviceRuntimeDir(), &runtimeError)) {
        result = CE_RAPI_E_RESOURCES;
        report = runtimeError;
    } else {
        ::unlink(m_controlPath.c_str());
        // The device's viewer port, forwarded to this computer's.
        const std::string forward = "127.0.0.1:" + std::to_string(kViewerPort) +
                                    ":127.0.0.1:" + std::to_string(kViewerPort);
        // With -f ssh goes to the background only after logging in, and ExitOnForwardFailure=yes
        // makes it wait for the port forward too. Exit code 0 therefore means that the master is
        // up and the viewer port is forwarded, so SetUpDevice can use it at once.
        CommandResult master =
            RunCommand(SshArguments({"-o", "ControlMaster=yes", "-o", "ControlPersist=no", "-o",
                                     "ExitOnForwardFailure=yes", "-f", "-N", "-T", "-R", forward}),
                       Environment(), {}, kConnectTimeoutMs);
        if (!master.started) {
            result = CE_RAPI_E_NO_SSH;
            report = "the ssh program cannot be started (is openssh-client installed?)";
        } else if (master.exitCode != 0) {
            // A timeout is tested before the error text, because a run that was cut short need not
            // have written any reason for ClassifySshFailure to read. The master is closed here
            // since Uninit skips that for a link never marked as up.
            result = master.timedOut ? CE_RAPI_E_UNREACHABLE : ClassifySshFailure(master.err);
            report = master.timedOut ? "the device did not answer in time" : LastLine(master.err);
            CloseMaster();
        } else if (!SetUpDevice(&report)) {
            result = CE_RAPI_E_DEVICE_SETUP;
            CloseMaster();
        }
    }
    m_bLinked = result == CE_RAPI_OK;
    SetLinkReport(report);
    init->nResult = result;
    SetCallResult(m_bLinked ? CE_ERROR_SUCCESS : CE_ERROR_NOT_READY, result);
    // Comes last, after nResult and the call result are stored, so a waiter that wakes finds them
    // filled in. A failed connection is signalled too; only the early returns above leave without
    // a signal.
    Signal(m_event);
    return result;
}

// May be called repeatedly or without a link: each step checks its own state, and m_event goes
// back to -1 so the descriptor is not closed twice.
std::int32_t SshDeviceLink::Uninit() {
    if (m_bLinked) {
        CloseMaster();
    }
    m_bLinked = false;
    m_files.Clear();
    if (m_event >= 0) {
        ::close(m_event);
        m_event = -1;
    }
    SetCallResult(CE_ERROR_SUCCESS);
    return CE_RAPI_OK;
}

// Checks the arguments locally before spending a round trip. The device creates or opens the file
// once and reports its size; no descriptor stays open there, and the returned handle stands for an
// entry in m_files.
CeHandle SshDeviceLink::CreateFile(const CeWChar* fileName, std::uint32_t access,
                                   std::uint32_t creation) {
    if (!CheckLink()) {
        return CE_INVALID_HANDLE_VALUE;
    }
    std::string path;
    if (fileName == nullptr || !Utf16ToUtf8(fileName, kMaxUnits, &path)) {
        SetCallResult(fileName == nullptr ? CE_ERROR_INVALID_PARAMETER : CE_ERROR_INVALID_NAME);
        return CE_INVALID_HANDLE_VALUE;
    }
    const bool read = (access & CE_GENERIC_READ) != 0;
    const bool write = (access & CE_GENERIC_WRITE) != 0;
    const char* disposition = nullptr;
    switch (creation) {
        case CE_CREATE_NEW:
            disposition = "new";
            break;
        case CE_CREATE_ALWAYS:
            disposition = "always";
            break;
        case CE_OPEN_EXISTING:
            disposition = "existing";
            break;
        case CE_OPEN_ALWAYS:
            disposition = "open";
            break;
        case CE_TRUNCATE_EXISTING:
            disposition = "truncate";
            break;
        default:
            break;
    }
    // Both of these dispositions empty an existing file, so they are refused without write access.
    // Access 0 is accepted: such a handle can neither read nor write, but GetFileSize works with
    // it.
    const bool truncates = creation == CE_CREATE_ALWAYS || creation == CE_TRUNCATE_EXISTING;
    if ((access & ~(CE_GENERIC_READ | CE_GENERIC_WRITE)) != 0 || disposition == nullptr ||
        (truncates && !write)) {
        SetCallResult(CE_ERROR_INVALID_PARAMETER);
        return CE_INVALID_HANDLE_VALUE;
    }
    OpenFile entry;
    if (std::uint32_t split = SplitDevicePath(path, &entry.components); split != 0) {
        SetCallResult(split);
        return CE_INVALID_HANDLE_VALUE;
    }
    // No components means the path names the device root itself, which cannot be opened as a file.
    if (entry.components.empty()) {
        SetCallResult(CE_ERROR_ACCESS_DENIED);
        return CE_INVALID_HANDLE_VALUE;
    }
    // Packs three choices into one word for the script. CE_CREATE_ALWAYS with write access on a
    // name that IsDeviceProgramName accepts gives always:w:x; CE_OPEN_EXISTING for reading another
    // name gives existing:r:-. Read and write together count as w.
    const std::string arg = std::string(disposition) + ":" + (write ? "w" : "r") + ":" +
                            (IsDeviceProgramName(path) ? "x" : "-");
    CommandResult result = RunOnDevice("create", arg, "", entry.components);
    if (result.exitCode != 0) {
        ScriptError(result);
        return CE_INVALID_HANDLE_VALUE;
    }
    if (!ParseDecimal(result.out, &entry.size)) {
        SetCallResult(CE_ERROR_GEN_FAILURE);
        return CE_INVALID_HANDLE_VALUE;
    }
    entry.readable = read;
    entry.writable = write;
    const CeHandle handle = m_files.Add(std::move(entry));
    SetCallResult(CE_ERROR_SUCCESS);
    return handle;
}

// Sends the bytes as the script's standard input. On failure *written is left untouched, and open
// must not be used after ScriptError, which may have emptied the table.
CeBool SshDeviceLink::WriteFile(CeHandle file, const void* buffer, std::uint32_t bytes,
                                std::uint32_t* written) {
    OpenFile* open = FindFile(file, &OpenFile::writable);
    if (open == nullptr) {
        return 0;
    }
    // A write of zero bytes succeeds without contacting the device, so it does not notice a lost
    // connection.
    if (bytes > 0) {
        CommandResult result =
            RunOnDevice("append", "", "", open->components,
                        std::string_view(static_cast<const char*>(buffer), bytes));
        if (result.exitCode != 0) {
            ScriptError(result);
            return 0;
        }
        open->size += bytes;
    }
    if (written != nullptr) {
        *written = bytes;
    }
    SetCallResult(CE_ERROR_SUCCESS);
    return 1;
}

// Passes the handle's position and the wanted count to the script and moves the position on by
// what came back. With position 100 and 50 bytes asked, an answer of 20 bytes leaves it at 120. An
// empty answer is a success with *read set to 0.
CeBool SshDeviceLink::ReadFile(CeHandle file, void* buffer, std::uint32_t bytes,
                               std::uint32_t* read) {
    OpenFile* open = FindFile(file, &OpenFile::readable);
    if (open == nullptr) {
        return 0;
    }
    // A command's output is limited to kMaxCommandOutput, so a larger request is shortened instead
    // of failing.
    if (bytes > kMaxCommandOutput) {
        bytes = static_cast<std::uint32_t>(kMaxCommandOutput);  // fewer: the caller reads on
    }
    CommandResult result = RunOnDevice("read", std::to_string(open->position),
                                       std::to_string(bytes), open->components);
    if (result.exitCode != 0) {
        ScriptError(result);
        return 0;
    }
    // Bounds the copy by the size of the caller's buffer, whatever amount the device sent.
    const std::size_t count = std::min<std::size_t>(result.out.size(), bytes);
    std::memcpy(buffer, result.out.data(), count);
    open->position += count;
    if (read != nullptr) {
        *read = static_cast<std::uint32_t>(count);
    }
    SetCallResult(CE_ERROR_SUCCESS);
    return 1;
}

// Needs no round trip, since the device holds nothing open between calls.
CeBool SshDeviceLink::CloseHandle(CeHandle object) {
    if (!CheckLink()) {
        return 0;
    }
    return m_files.Close(object) ? 1 : 0;
}

// Answers from the table without asking the device. The size is split into two halves: 0x100000005
// gives *sizeHigh 1 and returns 5. A null access lets FindFile accept handles opened for reading,
// writing or neither.
std::uint32_t SshDeviceLink::GetFileSize(CeHandle file, std::uint32_t* sizeHigh) {
    OpenFile* open = FindFile(file, nullptr);
    if (open == nullptr) {
        return CE_INVALID_FILE_SIZE;
    }
    const std::uint64_t size = open->size;
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<std::uint32_t>(size >> 32);
    }
    SetCallResult(CE_ERROR_SUCCESS);
    return static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
}

CeBool SshDeviceLink::CreateProcess(const CeWChar* imageName, const CeWChar* commandLine,
                                    CeProcessInformation* information) {
    if (!CheckLink()) {
        return 0;
    }
    std::string image;
    std::string line;
    if (imageName == nullptr || !Utf16ToUtf8(imageName, kMaxUnits, &image) ||
        (commandLine != nullptr && !Utf16ToUtf8(commandLine, kMaxUnits, &line))) {
        SetCallResult(imageName == nullptr ? CE_ERROR_INVALID_PARAMETER : CE_ERROR_INVALID_NAME);
        return 0;
    }
    // Stands as the answer if there is no candidate to try.
    std::uint32_t error = CE_ERROR_FILE_NOT_FOUND;
    // Tries the candidates in order and stops at the first that starts. Only a missing file or
    // folder leads on to the next; another error, such as a lost link, ends the search so that it
    // is not hidden by a later "not found".
    for (const std::string& candidate : ProgramCandidates(image)) {
        std::vector<std::string> components;
        error = SplitDevicePath(candidate, &components);
        if (error == 0 && components.empty()) {
            error = CE_ERROR_ACCESS_DENIED;
        }
        if (error != 0) {
            break;
        }
        CommandResult result = RunOnDevice("start", line, m_settings.display, components);
        pid_t pid = 0;
        if (result.exitCode == 0 && ParseDecimal(result.out, &pid)) {
            if (information != nullptr) {
                // No handles are given out, only ids, and the thread id repeats the process id.
                information->hProcess = 0;
                information->hThread = 0;
                information->dwProcessId = static_cast<std::uint32_t>(pid);
                information->dwThreadId = static_cast<std::uint32_t>(pid);
            }
            SetCallResult(CE_ERROR_SUCCESS);
            return 1;
        }
        error = ScriptError(result);
        if (error != CE_ERROR_FILE_NOT_FOUND && error != CE_ERROR_PATH_NOT_FOUND) {
            break;
        }
    }
    // A missing folder on the way means the program file is missing too.
    SetCallResult(error == CE_ERROR_PATH_NOT_FOUND ? CE_ERROR_FILE_NOT_FOUND : error,
                  m_bLinked ? CE_RAPI_OK : CE_RAPI_E_NOT_LINKED);
    return 0;
}

// Requires the link even though the path is produced without running a command on the device.
std::int32_t SshDeviceLink::GetSpecialFolderPath(std::int32_t folder, std::uint32_t length,
                                                 CeWChar* buffer) {
    if (!CheckLink()) {
        return 0;
    }
    return WriteSpecialFolderPath(folder, length, buffer);
}

bool SshDeviceLink::ScanHostKey(std::string* fingerprint) {
    // ssh itself fetches the key, so ssh_config's host names, ports and proxies
    // apply: it records a new key in a scratch file before it even tries to
    // log in, and fails there (a command that asks for nothing).
    std::string scratch = DeviceRuntimeDir() + "/hostkey-" + std::to_string(::getpid());
    std::string runtimeError;
    if (!PrepareRuntimeDir(DeviceRuntimeDir(), &runtimeError)) {
        SetLinkReport(runtimeError);
        return false;
    }
    ::unlink(scratch.c_str());
    SshLinkSettings scan = m_settings;
    scan.knownHostsFile = scratch;
    // Used only to build arguments with the scratch file as known hosts file. It never calls Init,
    // so its destructor finds no link and leaves the master of this object alone.
    SshDeviceLink scanner(scan);
    std::vector<std::string> argv =
        scanner.SshArguments({"-o", "HashKnownHosts=no", "-o", "ControlMaster=no", "-T"});
    // ssh takes the first value given for an option: the base arguments' own
    // are replaced in place.
    for (std::string& option : argv) {
        // These comparisons depend on the exact option text SshLinkArguments produces. accept-new
        // lets ssh record a key missing from the scratch file, and ControlPath=none forces a fresh
        // connection, because one through a running master exchanges no host key.
        if (option == "StrictHostKeyChecking=yes") {
            option = "StrictHostKeyChecking=accept-new";
        } else if (option.rfind("ControlPath=", 0) == 0) {
            option = "ControlPath=none";
        }
    }
    argv.push_back("true");
    CommandResult run = RunCommand(argv, Environment(), {}, kScanTimeoutMs);
    // The exit code of the run is not consulted, since a refused login is expected; a key in the
    // scratch file is what counts. The lines are kept for TrustHostKey.
    m_scannedKeys = ReadHostFile(scratch);
    if (m_scannedKeys.empty()) {
        ::unlink(scratch.c_str());
        SetLinkReport(run.timedOut ? "the device did not answer in time" : LastLine(run.err));
        return false;
    }
    CommandResult keygen = RunCommand({"ssh-keygen", "-l", "-f", scratch}, Environment(), {}, 5000);
    ::unlink(scratch.c_str());
    *fingerprint = keygen.exitCode == 0 ? KeyFingerprint(keygen.out) : std::string();
    if (fingerprint->empty()) {
        m_scannedKeys.clear();
        SetLinkReport("the device's host key cannot be read");
        return false;
    }
    return true;
}

// Call it after a successful ScanHostKey. The scanned lines are appended, which keeps existing
// entries, and are then forgotten whether or not the write worked, so another attempt needs
// another scan.
bool SshDeviceLink::TrustHostKey() {
    if (m_scannedKeys.empty()) {
        return false;
    }
    FILE* file = std::fopen(m_settings.knownHostsFile.c_str(), "ab");
    if (file == nullptr) {
        SetLinkReport("the known hosts file " + m_settings.knownHostsFile + " cannot be written");
        return false;
    }
    ::fchmod(::fileno(file), 0600);
    const bool ok =
        std::fwrite(m_scannedKeys.data(), 1, m_scannedKeys.size(), file) == m_scannedKeys.size();
    // fwrite may only have filled the buffer; a full disk can first show when fclose flushes it,
    // so both results count.
    const bool closed = std::fclose(file) == 0;
    m_scannedKeys.clear();
    return ok && closed;
}

// Asks the local master, not the device, so a true answer says that the master runs and not that
// the device responds at this moment. A failed or timed out check drops the link and its handles.
bool SshDeviceLink::LinkAlive() {
    if (!m_bLinked) {
        return false;
    }
    if (RunCommand(SshArguments({"-O", "check"}), Environment(), {}, kCheckTimeoutMs).exitCode ==
        0) {
        return true;
    }
    DropLink("the SSH connection to the device ended");
    return false;
}

bool SshDeviceLink::ProbeDevice(std::string* text) {
    if (!CheckLink()) {
        return false;
    }
    CommandResult result = RunOnDevice("probe", "", m_settings.display, {});
    if (result.exitCode != 0) {
        ScriptError(result);
        return false;
    }
    *text = "arch=" + OutputValue(result.out, "arch") +
            "\ndisplay=" + OutputValue(result.out, "display");
    return true;
}

// Sends the whole program as standard input and names its loader in arg. Returns 0 when the check
// could not be run, in which case *missing is left as it was.
std::int32_t SshDeviceLink::CheckLibraries(std::string_view program, std::string* missing) {
    if (!CheckLink()) {
        return 0;
    }
    const std::string loader =
        ProgramInterpreter({reinterpret_cast<const std::uint8_t*>(program.data()), program.size()});
    CommandResult result = RunOnDevice("libs", loader, "", {}, program);
    if (result.exitCode != 0) {
        // After a lost link DropLink has already stored the reason, which a general text would
        // overwrite.
        if (ScriptError(result) != CE_ERROR_NOT_READY) {
            SetLinkReport("the program cannot be put on the device to be checked");
        }
        return 0;
    }
    SetCallResult(CE_ERROR_SUCCESS);
    missing->clear();
    const std::string how = OutputValue(result.out, "ldd");
    if (how == "static") {
        return VISTREL_LIBRARIES_PRESENT;
    }
    if (how == "no-loader") {
        missing->append(loader).append(" (the dynamic loader)\n");
        return VISTREL_LIBRARIES_MISSING;
    }
    if (how != "found" && how != "loader") {
        return VISTREL_LIBRARIES_UNKNOWN;
    }
    // Both "found" and "loader" answers carry a library list to read. An empty result means that
    // all were found, so the return value follows from whether any line was added.
    for (const std::string& library : MissingLibraries(result.out)) {
        missing->append(library).append("\n");
    }
    return missing->empty() ? VISTREL_LIBRARIES_PRESENT : VISTREL_LIBRARIES_MISSING;
}

std::int32_t SshDeviceLink::SetStartEntry(bool wanted, const std::string& arguments) {
    if (!CheckLink()) {
        return VISTREL_START_ENTRY_FAILED;
    }
    std::vector<std::string> components;
    if (SplitDevicePath(kStartEntryProgram, &components) != 0) {
        SetCallResult(CE_ERROR_INVALID_NAME);
        return VISTREL_START_ENTRY_FAILED;
    }
    // The switch and the agent's arguments travel as one word, for example "on -x", which
    // RunOnDevice quotes as a whole; off carries no arguments.
    const std::string want = wanted ? "on " + arguments : std::string("off");
    CommandResult result = RunOnDevice("startentry", want, m_settings.display, components);
    if (result.exitCode != 0) {
        const std::uint32_t error = ScriptError(result);
        switch (error) {
            case CE_ERROR_NOT_READY:
                break;  // the link's own report
            case CE_ERROR_FILE_NOT_FOUND:
            case CE_ERROR_PATH_NOT_FOUND:
                SetLinkReport("the agent is not installed on the device");
                break;
            case 50:
                SetLinkReport(
                    "the device has no way to start the agent with it that the link knows: "
                    "no systemd user manager, no graphical session, no busybox /etc/inittab");
                break;
            case 123:
                SetLinkReport("the device root " + m_settings.deviceRoot +
                              " has characters a start entry cannot hold (only letters, "
                              "digits and ._/+- are kept unquoted)");
                break;
            default:
                SetLinkReport(
                    "the start entry cannot be written on the device (the login user "
                    "may not write /etc/inittab or the user's configuration)");
                break;
        }
        return VISTREL_START_ENTRY_FAILED;
    }
    SetCallResult(CE_ERROR_SUCCESS);
    // The script names the mechanism it used, and "none" is a valid answer, distinct from failure.
    // An unknown word is a failure with a report of its own, although the call result already says
    // success.
    const std::string kind = OutputValue(result.out, "entry");
    if (kind == "systemd") {
        return VISTREL_START_ENTRY_SYSTEMD;
    }
    if (kind == "xdg") {
        return VISTREL_START_ENTRY_XDG;
    }
    if (kind == "inittab") {
        return VISTREL_START_ENTRY_INITTAB;
    }
    if (kind == "none") {
        return VISTREL_START_ENTRY_NONE;
    }
    SetLinkReport("the device's answer about the start entry was not understood");
    return VISTREL_START_ENTRY_FAILED;
}

// Returns the number the script reports as ended, where 0 is a success; -1 marks a failure.
std::int32_t SshDeviceLink::EndAgent() {
    if (!CheckLink()) {
        return -1;
    }
    std::vector<std::string> components;
    if (SplitDevicePath(kStartEntryProgram, &components) != 0) {
        SetCallResult(CE_ERROR_INVALID_NAME);
        return -1;
    }
    CommandResult result = RunOnDevice("endagent", "", "", components);
    std::uint64_t ended = 0;
    if (result.exitCode != 0 || !ParseDecimal(OutputValue(result.out, "ended"), &ended)) {
        if (result.exitCode != 0) {
            ScriptError(result);
        }
        SetLinkReport("the agent on the device cannot be ended");
        return -1;
    }
    SetCallResult(CE_ERROR_SUCCESS);
    return static_cast<std::int32_t>(ended);
}
