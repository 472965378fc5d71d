/*
 * Sends queued files one at a time from a worker thread, each through a child process that runs
 * the device script with the file on its stdin. Send fills the queue and starts the thread when
 * none is active; Run takes items, SendOne checks one and turns the child's end into an outcome,
 * and RunScript moves the bytes. The queue, results and progress are shared under m_lock, which is
 * not held while a file is transferred, so the owner can ask for progress or cancel at any moment.
 * Cancelling sets a flag that the transfer loop looks at on each pass.
 */
#include "viewer/deploy/DeviceFileSend.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/ChildStart.h"
#include "core/PosixIo.h"
#include "core/UniqueFd.h"
#include "platform/devicelink/ShellQuote.h"
#include "viewer/deploy/DeviceFileName.h"
#include "viewer/deploy/DeviceFileScript.h"

extern char** environ;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMaxOutput = 64 * 1024;
// A removal after a cut-off transfer, and the end of an ssh asked to stop.
constexpr int kDropTimeoutMs = 20000;
// Shorter than the usual limit because the destructor's join waits for this removal.
constexpr int kClosingDropTimeoutMs = 5000;
constexpr int kEndGraceMs = 2000;

// Copied once in the constructor, so the worker thread never reads environ while another thread
// may be changing it.
std::vector<std::string> ProcessEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    return env;
}

// Sixteen hex digits of four random bits each make two transfers into one folder very unlikely to
// share a part name; if they did, the script's exclusive creation would fail rather than mix the
// bytes.
std::string PartName() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = ".vistrel-part-";
    for (int i = 0; i < 16; ++i) {
        name += kHex[random() & 15u];
    }
    return name;
}

// Line ends at the tail are skipped first: "a\nb\r\n" has its last other character at 2 and the
// newline before it at 1, so the result is "b". Text of line ends alone gives "".
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return std::string();
    }
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Output past the limit is dropped, but the caller still reads it, so a talkative child never
// blocks on a full pipe. With 60 KiB held, a chunk of 16 KiB adds its first 4 KiB.
void Keep(std::string* to, const char* data, std::size_t size) {
    if (to->size() < kMaxOutput) {
        to->append(data, std::min(size, kMaxOutput - to->size()));
    }
}

}  // namespace

CDeviceFileSend::CDeviceFileSend(FileSendTarget target)
    : m_target(std::move(target)), m_environment(ProcessEnvironment()) {}

CDeviceFileSend::~CDeviceFileSend() {
    // Set before Cancel so that the removal which follows the cancelled transfer already sees it
    // and takes the short time limit. The join is needed because destroying a joinable std::thread
    // ends the program.
    m_bClosing = true;
    Cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CDeviceFileSend::Send(const std::vector<FileSendItem>& items) {
    if (items.empty()) {
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Tested under the lock in which Run finds the queue empty and clears the flag. So either
        // the worker still sees the new files, or this call sees it inactive and starts another
        // thread; no file is left in between.
        if (m_bActive.load()) {
            m_queue.insert(m_queue.end(), items.begin(), items.end());
            m_progress.count += items.size();
            return true;
        }
    }
    // The thread before has left its loop (it cleared m_bActive last).
    if (m_thread.joinable()) {
        // Assigning to a std::thread that is still joinable would call std::terminate. The wait is
        // short, as the old thread has nothing left to do but return.
        m_thread.join();
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.assign(items.begin(), items.end());
        m_progress = FileSendProgress();
        m_progress.running = true;
        m_progress.count = items.size();
        m_bCancel = false;
        // Set before the thread exists, so IsRunning is already true when Send returns.
        m_bActive = true;
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Without a thread nobody would empty the queue, so the state goes back to idle. Results
        // of earlier files not yet taken stay.
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.clear();
        m_progress = FileSendProgress();
        m_bActive = false;
        return false;
    }
    return true;
}

// Waiting files are reported here at once; the one in flight is reported by Run when its SendOne
// returns, and so comes after them in the results. Setting the flag while idle does no harm, since
// Send and Run clear it before a new file.
void CDeviceFileSend::Cancel() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const FileSendItem& item : m_queue) {
        FileSendResult result;
        result.item = item;
        result.outcome = FileSendOutcome::kCancelled;
        m_results.push_back(result);
    }
    m_queue.clear();
    m_bCancel = true;
}

FileSendProgress CDeviceFileSend::Progress() const {
    std::lock_guard<std::mutex> hold(m_lock);
    FileSendProgress progress = m_progress;
    if (progress.running) {
        progress.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - m_fileStart)
                                 .count();
    }
    return progress;
}

// The swap leaves an empty list behind, so each result is handed out once.
std::vector<FileSendResult> CDeviceFileSend::TakeResults() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<FileSendResult> results;
    results.swap(m_results);
    return results;
}

void CDeviceFileSend::Run() {
    // A device that ends the transfer early closes ssh's stdin under the
    // writer: that write fails with EPIPE instead of ending the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        FileSendItem item;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_queue.empty()) {
                m_progress = FileSendProgress();
                m_bActive = false;
                return;
            }
            item = m_queue.front();
            m_queue.pop_front();
            // A cancel is meant for the files known when it was called. If A is in flight, Cancel
            // is called and B is then sent, B joins the queue while A winds down, and must not be
            // ended by the flag still set for A.
            m_bCancel = false;
            m_progress.running = true;
            m_progress.name = item.deviceName;
            m_progress.done = 0;
            m_progress.total = 0;
            m_fileStart = std::chrono::steady_clock::now();
        }
        // Called without the lock: SendOne and RunScript take it themselves for the progress, and
        // a std::mutex locked twice by one thread would deadlock.
        FileSendResult result = SendOne(item);
        std::lock_guard<std::mutex> hold(m_lock);
        m_results.push_back(std::move(result));
        ++m_progress.index;
    }
}

// Name and file are checked before any process is started, so a refusal there costs no connection.
// Once the put run has been tried, every outcome but success goes on to the removal of the same
// part name.
FileSendResult CDeviceFileSend::SendOne(const FileSendItem& item) {
    FileSendResult result;
    result.item = item;
    if (!IsAcceptableDeviceName(item.deviceName)) {
        result.outcome = FileSendOutcome::kRefusedName;
        return result;
    }
    UniqueFd file(::open(item.localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Only a regular file has a size that can be announced beforehand; the script compares the
    // bytes it received with that number.
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.outcome = FileSendOutcome::kUnreadable;
        // The second fstat tells the two causes apart: if it succeeds, the file was open but not a
        // regular one, and errno holds nothing useful.
        result.detail = file.Valid() && ::fstat(file.Get(), &info) == 0 ? std::strerror(EISDIR)
                                                                        : std::strerror(errno);
        return result;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_progress.total = size;
    }
    const DeviceNameParts parts = SplitDeviceName(item.deviceName);
    const std::string part = PartName();
    ScriptRun run =
        RunScript({"put", m_target.folder, parts.stem, parts.extension, part, std::to_string(size)},
                  file.Get(), size, true);
    // The exit code alone does not decide: a child told to stop may still end with 0.
    if (run.exitCode == 0 && !run.cancelled && !run.inputFailed) {
        const std::size_t at = run.out.find("number=");
        unsigned number = 0;
        if (at != std::string::npos) {
            // The 7 skips "number=", and strtoul stops at the line's end. "number=2" with "report"
            // and ".pdf" gives "report (2).pdf"; without such a line the number stays 0 and the
            // name is the one asked for.
            number = static_cast<unsigned>(std::strtoul(run.out.c_str() + at + 7, nullptr, 10));
        }
        result.outcome = FileSendOutcome::kSent;
        result.deviceName = NumberedDeviceName(parts, number);
        return result;
    }
    // Cancelling and a failed read come first, because both make RunScript stop the child, whose
    // exit code then says nothing about the cause.
    if (run.cancelled) {
        result.outcome = FileSendOutcome::kCancelled;
    } else if (run.inputFailed) {
        result.outcome = FileSendOutcome::kUnreadable;
        result.detail = std::strerror(run.inputError);
    } else if (run.exitCode == 255) {
        result.outcome = FileSendOutcome::kLinkFailed;
        result.detail = LastLine(run.err);
    } else {
        result.outcome = FileSendOutcome::kDeviceFailed;
        result.detail = LastLine(run.err);
        // Some of the script's exits print nothing, such as 9 for a bad name; the code is then the
        // only detail there is.
        if (result.detail.empty()) {
            result.detail = "exit status " + std::to_string(run.exitCode);
        }
    }
    // The device removes the part file itself unless the run was cut off
    // before it could: once more, to be sure.
    RunScript({"drop", m_target.folder, parts.stem, parts.extension, part, "0"}, -1, 0, false);
    return result;
}

// Starts the child on three pipes and serves them all from one poll loop. Writing the whole file
// first and reading the answers afterwards could deadlock, with the child blocked on a full output
// pipe and this side on a full input pipe. Whatever ends the loop, a child that was started is
// waited for before the return.
CDeviceFileSend::ScriptRun CDeviceFileSend::RunScript(const std::vector<std::string>& words,
                                                      int input, std::uint64_t size,
                                                      bool cancellable) {
    ScriptRun run;
    std::vector<std::string> argv;
    if (m_target.local) {
        // The words go straight into argv, so no shell parses them and they need no quoting. The
        // "sh" becomes $0, which makes the first word $1.
        argv = {"/bin/sh", "-c", std::string(DeviceFileScript()), "sh"};
        argv.insert(argv.end(), words.begin(), words.end());
    } else {
        // ssh hands the device one command string that a shell there parses, hence the quoting of
        // the script and of each word. With exec that shell is replaced instead of waiting as a
        // parent.
        std::string command = "exec /bin/sh -c ";
        command.append(ShellQuote(DeviceFileScript())).append(" sh");
        for (const std::string& word : words) {
            command.append(" ").append(ShellQuote(word));
        }
        argv =
            SshLinkArguments(m_target.ssh, m_target.controlPath, {"-o", "ControlMaster=no", "-T"});
        argv.push_back(command);
    }

    UniqueFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!MakePipe(&inRead, &inWrite) || !MakePipe(&outRead, &outWrite) ||
        !MakePipe(&errRead, &errWrite)) {
        // The exit code keeps its default 255, so SendOne reports a failed link with this text.
        run.err = std::strerror(errno);
        return run;
    }
    const CExecStrings args(argv);
    const CExecStrings envp(m_environment);
    ChildPlan plan;
    plan.argv = args.Get();
    plan.envp = envp.Get();
    plan.fds[0] = inRead.Get();
    plan.fds[1] = outWrite.Get();
    plan.fds[2] = errWrite.Get();
    ChildStartFailure failure;
    const pid_t pid = StartChildProcess(plan, &failure);
    // The child's ends must be closed here: with outWrite or errWrite still open the readers would
    // never see the end of the output, and with inRead open a write would not fail once the child
    // stopped reading.
    inRead.Reset();
    outWrite.Reset();
    errWrite.Reset();
    if (pid < 0) {
        run.err = std::string("ssh cannot be started: ") + std::strerror(failure.error);
        return run;
    }
    ::fcntl(inWrite.Get(), F_SETFL, O_NONBLOCK);
    // With nothing to send, stdin is closed at once: the script's cat then ends immediately, which
    // is how an empty file is put.
    if (input < 0 || size == 0) {
        inWrite.Reset();
    }
    std::vector<char> buffer(kChunk);
    std::size_t pending = 0;  // bytes of buffer not yet written
    std::size_t offset = 0;
    std::uint64_t sent = 0;
    std::uint64_t read = 0;
    // At the program's end a removal gets a short time only.
    const int stallMs = cancellable         ? m_target.stallMs
                        : m_bClosing.load() ? kClosingDropTimeoutMs
                                            : kDropTimeoutMs;
    // The limit runs from the last byte moved in either direction, not from the start, so a large
    // file may take far longer than stallMs. The device's work after the last byte has to fit in
    // it too.
    auto lastProgress = std::chrono::steady_clock::now();
    bool stalled = false;
    int status = 0;
    bool ended = false;
    while (outRead.Valid() || errRead.Valid() || inWrite.Valid()) {
        // A removal ignores both flags, since it usually runs while the cancel that made it
        // necessary is still set.
        if (cancellable && (m_bCancel.load() || m_bClosing.load())) {
            run.cancelled = true;
            break;
        }
        if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(stallMs)) {
            stalled = true;
            break;
        }
        // The buffer is refilled only once it is written out, and never beyond the announced size:
        // 600000 bytes are read as 262144, 262144 and 75712. A file that grew meanwhile is sent up
        // to its first size.
        if (inWrite.Valid() && pending == 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - read));
            std::size_t got = 0;
            const bool ok = ReadFull(input, buffer.data(), want, &got);
            if (!ok || got != want) {
                // A file that shrank while it was sent is a failed read too.
                run.inputFailed = true;
                run.inputError = ok ? EIO : errno;
                break;
            }
            read += got;
            pending = got;
            offset = 0;
        }
        pollfd p[3] = {
            {outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}, {inWrite.Get(), POLLOUT, 0}};
        // The 50 ms bound how long a cancel or a stall goes unnoticed while no pipe is ready.
        const int ready = ::poll(p, 3, 50);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[16384];
        UniqueFd* readers[2] = {&outRead, &errRead};
        std::string* sinks[2] = {&run.out, &run.err};
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well: output still in the pipe comes first, and the read that
            // returns 0 closes this side.
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t count = ::read(readers[i]->Get(), chunk, sizeof chunk);
                if (count > 0) {
                    Keep(sinks[i], chunk, static_cast<std::size_t>(count));
                    lastProgress = std::chrono::steady_clock::now();
                } else if (count == 0 || errno != EINTR) {
                    readers[i]->Reset();
                }
            }
        }
        if ((p[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            // The pipe is non-blocking and takes what fits. If 65536 of 262144 pending bytes are
            // taken, offset becomes 65536 and 196608 wait for the next pass.
            const ssize_t count = ::write(inWrite.Get(), buffer.data() + offset, pending);
            if (count > 0) {
                offset += static_cast<std::size_t>(count);
                pending -= static_cast<std::size_t>(count);
                sent += static_cast<std::uint64_t>(count);
                lastProgress = std::chrono::steady_clock::now();
                if (cancellable) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_progress.done = sent;
                }
            } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
                // The device stopped reading: its answer tells why.
                inWrite.Reset();
            }
            // Closing stdin is what tells the script's cat that the file is complete; without it
            // both sides would wait until the stall limit.
            if (inWrite.Valid() && pending == 0 && read == size) {
                inWrite.Reset();
            }
        }
    }
    inWrite.Reset();
    if (run.cancelled || stalled || run.inputFailed) {
        ::kill(pid, SIGTERM);
        const auto give = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
        // WNOHANG lets the child be looked for every 20 ms during the grace time, in which the
        // script's trap can remove the part file. Once the child is collected here, ended keeps
        // the later wait from asking for the same pid again.
        while (!(ended = WaitPidRetry(pid, &status, WNOHANG) == pid) &&
               std::chrono::steady_clock::now() < give) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
        }
    }
    if (!ended) {
        WaitPidRetry(pid, &status, 0);
    }
    if (stalled) {
        // Put on a line of its own at the end, so that LastLine picks it over anything the device
        // said before. The forced 255 makes SendOne report a lost link.
        run.err += "\nthe device stopped answering";
        run.exitCode = 255;
    } else {
        // A child ended by a signal has no exit status and counts as 255 as well.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }
    return run;
}
