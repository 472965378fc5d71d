/*
 * Carries out the device calls on the computer's own file system and processes, inside the
 * handheld's root folder. Init finds the handheld through its registration and opens its root; the
 * calls after it take the lock, check the link, and turn device arguments into POSIX ones.
 * CreateFile puts an open descriptor in the handle table, where WriteFile, ReadFile, GetFileSize
 * and CloseHandle look it up by handle. CreateProcess and the two agent calls resolve their
 * programs through the same root. Outcomes go to the caller twice: as the return value and as the
 * recorded pair of device error and link result.
 */
#include "platform/remoteapi/RemoteLink.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/PosixIo.h"
#include "platform/devicelink/DeviceEnvironment.h"
#include "platform/devicelink/DeviceError.h"
#include "platform/devicelink/HandheldStartEntry.h"
#include "platform/devicelink/RuntimeDir.h"
#include "platform/remoteapi/AgentProcesses.h"
#include "platform/remoteapi/CallResult.h"
#include "platform/remoteapi/DetachedLauncher.h"
#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/DevicePrograms.h"
#include "platform/remoteapi/Utf16.h"

extern char** environ;

namespace {

// Longest path or command line taken from the caller, in UTF-16 units.
constexpr std::size_t kMaxUnits = 4096;
// How long an agent has to end on SIGTERM before it is killed.
constexpr int kEndAgentGraceMs = 2000;

// The default link result suits a call that reached the device but failed there: the device error
// is set while the link still counts as good. Only failures of the link itself pass a second
// value.
void SetResult(std::uint32_t deviceError, std::int32_t linkResult = CE_RAPI_OK) {
    SetCallResult(deviceError, linkResult);
}

}  // namespace

// Leaves m_event alone: Init replaces it and Uninit releases it.
void RemoteLink::DropLink() {
    m_files.Clear();
    m_root = DeviceRoot();
    m_device = DeviceRegistration();
    m_bLinked = false;
}

// The registration is tested again on each call, so a handheld that stops after Init is noticed at
// the next call. Nothing is dropped here: the open handles stay in the table until Init or Uninit
// runs or CloseHandle releases them.
bool RemoteLink::CheckLink() {
    if (m_bLinked && IsRegistrationLive(m_device)) {
        return true;
    }
    SetResult(CE_ERROR_NOT_READY, CE_RAPI_E_NOT_LINKED);
    return false;
}

std::int32_t RemoteLink::Init(CeRapiInit* init) {
    // Tested before the lock and before DropLink, so a bad record leaves an existing link and its
    // handles as they were.
    if (init == nullptr || init->cbSize != sizeof(CeRapiInit)) {
        SetResult(CE_ERROR_INVALID_PARAMETER, CE_RAPI_E_INVALID_ARG);
        return CE_RAPI_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    DropLink();
    m_event.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    init->nEventFd = m_event.Get();
    if (!m_event.Valid()) {
        init->nResult = CE_RAPI_E_RESOURCES;
        SetResult(DeviceErrorFromErrno(errno), CE_RAPI_E_RESOURCES);
        return CE_RAPI_E_RESOURCES;
    }

    // Stays the answer unless each step below succeeds. The order matters: ReadRegistration fills
    // the device record that the liveness test and m_root.Open then use, and m_device is set only
    // once the root is open.
    std::int32_t result = CE_RAPI_E_NO_DEVICE;
    std::string runtimeDir = DeviceRuntimeDir();
    DeviceRegistration device;
    std::uint32_t rootError = 0;
    if (IsTrustedRuntimeDir(runtimeDir) &&
        ReadRegistration(RegistrationPath(runtimeDir), &device) && IsRegistrationLive(device) &&
        m_root.Open(device.root, &rootError)) {
        m_device = std::move(device);
        m_bLinked = true;
        result = CE_RAPI_OK;
    }
    // The result is stored before the event is signalled, so a caller woken by the descriptor
    // finds nResult already set. A failed attempt is signalled too; otherwise a caller polling the
    // event would wait forever.
    init->nResult = result;
    SetResult(result == CE_RAPI_OK ? CE_ERROR_SUCCESS : CE_ERROR_NOT_READY, result);
    // An eventfd takes writes of 8 bytes, hence the 64-bit type; adding 1 to the zero counter
    // makes it readable.
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(m_event.Get(), &one, sizeof one);
    (void)ignored;
    return result;
}

std::int32_t RemoteLink::Uninit() {
    std::lock_guard<std::mutex> guard(m_lock);
    DropLink();
    m_event.Reset();
    SetResult(CE_ERROR_SUCCESS);
    return CE_RAPI_OK;
}

CeHandle RemoteLink::CreateFile(const CeWChar* fileName, std::uint32_t access,
                                std::uint32_t creation) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        return CE_INVALID_HANDLE_VALUE;
    }
    std::string path;
    if (fileName == nullptr || !Utf16ToUtf8(fileName, kMaxUnits, &path)) {
        SetResult(fileName == nullptr ? CE_ERROR_INVALID_PARAMETER : CE_ERROR_INVALID_NAME);
        return CE_INVALID_HANDLE_VALUE;
    }
    // Access 0 sets neither flag and is still valid: the file is opened O_RDONLY, but the entry is
    // marked neither readable nor writable, which leaves the handle good for GetFileSize.
    const bool read = (access & CE_GENERIC_READ) != 0;
    const bool write = (access & CE_GENERIC_WRITE) != 0;
    if ((access & ~(CE_GENERIC_READ | CE_GENERIC_WRITE)) != 0) {
        SetResult(CE_ERROR_INVALID_PARAMETER);
        return CE_INVALID_HANDLE_VALUE;
    }
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case CE_CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CE_CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case CE_OPEN_EXISTING:
            break;
        case CE_OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case CE_TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetResult(CE_ERROR_INVALID_PARAMETER);
            return CE_INVALID_HANDLE_VALUE;
    }
    // Emptying a file needs write access. CE_CREATE_ALWAYS with only CE_GENERIC_READ, for example,
    // gives O_RDONLY with O_TRUNC, a mix POSIX leaves undefined, so it is refused before the file
    // is touched.
    if ((flags & O_TRUNC) != 0 && !write) {
        SetResult(CE_ERROR_INVALID_PARAMETER);
        return CE_INVALID_HANDLE_VALUE;
    }
    // The mode matters only when the open creates the file; an existing one keeps its permissions.
    const mode_t mode = IsDeviceProgramName(path) ? 0755 : 0644;
    std::uint32_t error = 0;
    UniqueFd fd = m_root.OpenFile(path, flags, mode, &error);
    if (!fd.Valid()) {
        SetResult(error);
        return CE_INVALID_HANDLE_VALUE;
    }
    // The table entry takes over the descriptor, so it stays open after this call returns.
    OpenFile entry;
    entry.fd = std::move(fd);
    entry.readable = read;
    entry.writable = write;
    const CeHandle handle = m_files.Add(std::move(entry));
    SetResult(CE_ERROR_SUCCESS);
    return handle;
}

CeBool RemoteLink::WriteFile(CeHandle file, const void* buffer, std::uint32_t bytes,
                             std::uint32_t* written) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        return 0;
    }
    // Find is given the flag the entry must have. No result is set here when it returns null, so
    // recording the error is left to it; ReadFile and GetFileSize rely on the same.
    OpenFile* open = m_files.Find(file, &OpenFile::writable);
    if (open == nullptr) {
        return 0;
    }
    std::size_t done = 0;
    if (!WriteAll(open->fd.Get(), buffer, bytes, &done)) {
        // errno must be read before any other call can change it. The count written so far is
        // reported on failure as well.
        SetResult(DeviceErrorFromErrno(errno));  // ENOSPC: CE_ERROR_DISK_FULL
        if (written != nullptr) {
            *written = static_cast<std::uint32_t>(done);
        }
        return 0;
    }
    if (written != nullptr) {
        *written = static_cast<std::uint32_t>(done);
    }
    SetResult(CE_ERROR_SUCCESS);
    return 1;
}

CeBool RemoteLink::ReadFile(CeHandle file, void* buffer, std::uint32_t bytes, std::uint32_t* read) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        return 0;
    }
    OpenFile* open = m_files.Find(file, &OpenFile::readable);
    if (open == nullptr) {
        return 0;
    }
    // With 10 bytes left and 64 asked for, the count is 10 and the call succeeds; the next read
    // succeeds with a count of 0.
    std::size_t done = 0;
    if (!ReadFull(open->fd.Get(), buffer, bytes, &done)) {
        SetResult(DeviceErrorFromErrno(errno));
        if (read != nullptr) {
            *read = static_cast<std::uint32_t>(done);
        }
        return 0;
    }
    if (read != nullptr) {
        *read = static_cast<std::uint32_t>(done);
    }
    SetResult(CE_ERROR_SUCCESS);
    return 1;
}

CeBool RemoteLink::CloseHandle(CeHandle object) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Tests only the flag, not whether the handheld still runs, so handles can be released after
    // it has stopped.
    if (!m_bLinked) {
        SetResult(CE_ERROR_NOT_READY, CE_RAPI_E_NOT_LINKED);
        return 0;
    }
    return m_files.Close(object) ? 1 : 0;
}

std::uint32_t RemoteLink::GetFileSize(CeHandle file, std::uint32_t* sizeHigh) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        return CE_INVALID_FILE_SIZE;
    }
    // No access flag is asked for, so a handle opened with access 0 works here.
    const OpenFile* open = m_files.Find(file, nullptr);
    if (open == nullptr) {
        return CE_INVALID_FILE_SIZE;
    }
    struct stat st {};
    if (::fstat(open->fd.Get(), &st) != 0) {
        SetResult(DeviceErrorFromErrno(errno));
        return CE_INVALID_FILE_SIZE;
    }
    // A size of 5 GiB (0x140000000) gives 1 in *sizeHigh and returns 0x40000000. A size of
    // 0xFFFFFFFF returns the same value as a failure, and only the recorded CE_ERROR_SUCCESS tells
    // them apart.
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<std::uint32_t>(size >> 32);
    }
    SetResult(CE_ERROR_SUCCESS);
    return static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
}

CeBool RemoteLink::CreateProcess(const CeWChar* imageName, const CeWChar* commandLine,
                                 CeProcessInformation* information) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        return 0;
    }
    std::string image;
    std::string line;
    if (imageName == nullptr || !Utf16ToUtf8(imageName, kMaxUnits, &image) ||
        (commandLine != nullptr && !Utf16ToUtf8(commandLine, kMaxUnits, &line))) {
        SetResult(imageName == nullptr ? CE_ERROR_INVALID_PARAMETER : CE_ERROR_INVALID_NAME);
        return 0;
    }
    // A bare program name is looked for where the device keeps its programs.
    const std::vector<std::string> candidates = ProgramCandidates(image);
    // The program is opened once, refusing links, and that descriptor is what
    // runs: a name swapped for a link after this lookup changes nothing.
    std::uint32_t error = CE_ERROR_FILE_NOT_FOUND;
    std::string program;
    UniqueFd programFd;
    for (const std::string& candidate : candidates) {
        programFd = m_root.OpenFile(candidate, O_PATH, 0, &error);
        if (programFd.Valid() && m_root.MapToHost(candidate, &program, &error)) {
            break;
        }
        // Validity of programFd is what the code after the loop goes by, so a descriptor whose
        // path could not be mapped must be released here.
        programFd.Reset();
        program.clear();
        // Only a missing file or folder moves on to the next candidate. Any other error ends the
        // search, so a program refused in one folder is not replaced by one of the same name in
        // the next.
        if (error != CE_ERROR_FILE_NOT_FOUND && error != CE_ERROR_PATH_NOT_FOUND) {
            break;
        }
    }
    if (!programFd.Valid()) {
        // A missing folder on the way means the program file is missing too.
        SetResult(error == CE_ERROR_PATH_NOT_FOUND ? CE_ERROR_FILE_NOT_FOUND : error);
        return 0;
    }
    // The host path serves as argv[0]; what is run is the descriptor. The command line is not
    // split at spaces: it is added whole as argv[1], or left out when empty.
    std::vector<std::string> argv = {program};
    if (!line.empty()) {
        argv.push_back(line);
    }
    std::vector<std::string> env = DeviceEnvironment(environ, m_device.display, m_root.HostPath());
    pid_t pid = 0;
    error = LaunchDetached(programFd.Get(), argv, env, m_root.HostPath(), &pid);
    if (error != CE_ERROR_SUCCESS) {
        SetResult(error);
        return 0;
    }
    if (information != nullptr) {
        information->hProcess = 0;
        information->hThread = 0;
        information->dwProcessId = static_cast<std::uint32_t>(pid);
        information->dwThreadId = static_cast<std::uint32_t>(pid);
    }
    SetResult(CE_ERROR_SUCCESS);
    return 1;
}

std::int32_t RemoteLink::GetSpecialFolderPath(std::int32_t folder, std::uint32_t length,
                                              CeWChar* buffer) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        return 0;
    }
    return WriteSpecialFolderPath(folder, length, buffer);
}

// A failure leaves a readable text in the link report besides the error code. Removing the entry
// does not require the agent program to be present; writing it does.
std::int32_t RemoteLink::SetStartEntry(bool wanted, const std::string& arguments) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        SetLinkReport("the handheld is not linked");
        return VISTREL_START_ENTRY_FAILED;
    }
    std::string error;
    if (!wanted) {
        if (!RemoveHandheldStartEntry(m_root.HostPath(), &error)) {
            SetLinkReport(error);
            SetResult(CE_ERROR_ACCESS_DENIED);
            return VISTREL_START_ENTRY_FAILED;
        }
        SetResult(CE_ERROR_SUCCESS);
        return VISTREL_START_ENTRY_NONE;
    }
    std::uint32_t missing = 0;
    std::string program;
    // The descriptor only proves that the agent exists and can be reached inside the root; the
    // entry itself stores the mapped host path.
    const UniqueFd agent = m_root.OpenFile(kStartEntryProgram, O_PATH, 0, &missing);
    if (!agent.Valid() || !m_root.MapToHost(kStartEntryProgram, &program, &missing)) {
        SetLinkReport("the agent is not installed on the handheld");
        SetResult(missing != 0 ? missing : CE_ERROR_FILE_NOT_FOUND);
        return VISTREL_START_ENTRY_FAILED;
    }
    if (!WriteHandheldStartEntry(m_root.HostPath(), program, arguments, &error)) {
        SetLinkReport(error);
        SetResult(CE_ERROR_ACCESS_DENIED);
        return VISTREL_START_ENTRY_FAILED;
    }
    SetResult(CE_ERROR_SUCCESS);
    return VISTREL_START_ENTRY_HANDHELD;
}

std::int32_t RemoteLink::EndAgent() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!CheckLink()) {
        SetLinkReport("the handheld is not linked");
        return -1;
    }
    std::string program;
    std::uint32_t error = 0;
    // The agent file is not opened here, only mapped: its host path is what its running processes
    // are looked up by.
    if (!m_root.MapToHost(kStartEntryProgram, &program, &error)) {
        SetResult(error);
        return -1;
    }
    SetResult(CE_ERROR_SUCCESS);
    // The lock is still held, so other calls wait while the agents are given time to end.
    return EndProgramProcesses(program, kEndAgentGraceMs);
}
