// The agent's streaming run: one background thread that connects to the
// viewer, sends a screen message whenever the screen has changed, replays the
// input events that arrive and reports what happens through the status
// callback of its SessionParams.
//
// Threads: StartRun/EndRun and destruction on the owner's (user-interface)
// thread; Run on the session thread; the event callback on the connection's
// service thread. The connected flag is an atomic written by the service
// thread and read by the session thread; the send gate (transport/SendGate.h)
// carries each message's wait for RCE_SENT. Status reports are handed to the
// callback, which posts them, so neither thread waits for the owner.
//
// The frame source and the device input are given by the owner (the program
// passes the screen source and the input of the back end the factory chose;
// tests pass their own) and must outlive the object. The source is used by
// the session thread only; the input by the service thread only. Input goes
// to the device through a HeldInputTracker: when a connection ends (the
// viewer closed it, or the run ended), every key and the left button that its
// events pressed and did not release are released before status 3 is
// reported.
//
// A run that keeps trying (SessionRetry::bEnabled; the programs' default,
// --no-reconnect turns it off) does not end with its connection: when the
// connection ends (the viewer went away, the link dropped) or an attempt
// fails (refused, no answer), it reports kStatusWaiting with the pause and
// connects again after it: nFirstDelayMs, doubled after each further failure
// up to nMaxDelayMs, and nFirstDelayMs again after a connection was made.
// Every connection starts a new difference chain and message numbering. Only
// the owner's EndRun (or the next StartRun, or destruction) ends such a run;
// it cuts a pause short at once. Without it a run is one attempt and at most
// one connection, as the designed agent does.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/SessionParams.h"
#include "core/WorkerThread.h"
#include "platform/device/DeviceClipboard.h"
#include "platform/device/HeldInputTracker.h"
#include "transport/SendGate.h"

class CFrameSource;

class CSessionThread : public CWorkerThread {
public:
    // viewerPort: the port RCConnect is given; the program keeps kViewerPort.
    // frameIntervalMs: the least time from the start of one cycle that sent a
    // message to the start of the next capture (the pacing; kFrameIntervalMs
    // unless the user asks for another). A change after a quiet screen is
    // captured at once: the loop waits for it through the source's
    // WaitForChange and captures only when the source may have changed.
    // retry: whether the run connects again when its connection ends (off:
    // one attempt, one connection).
    CSessionThread(CFrameSource& source, IDeviceInput& input, int viewerPort = kViewerPort,
                   std::uint32_t frameIntervalMs = kFrameIntervalMs, SessionRetry retry = {});
    ~CSessionThread() override;  // ends a run (waits for its thread)

    // Starts a run with a copy of params: a thread still held from an earlier
    // run is stopped and collected first, which blocks for the rest of that
    // run's connection attempt when it is still connecting. The transport
    // must be started (RCStartup).
    void StartRun(const SessionParams& params);

    // Ends the run and waits for its thread (at most one pass of a streaming
    // cycle or of a connection attempt's give-up poll, about 50 ms; a pause
    // between attempts ends at once). Nothing when none is held.
    void EndRun();

    // The rectangle stream (RectMessage.h): whether the run offers it (on by
    // default). Once a connection's viewer has answered, frames go out as
    // the screen changes, each as soon as the viewer has shown the one
    // before (or kShownWaitMs after it was sent, when no word comes), and no
    // sooner than the floor after the previous one: kRectFrameIntervalMs
    // (about 60 a second) when the pacing is the default, else the pacing
    // the user asked for. Call before StartRun.
    void SetRectStream(bool offer) { m_bRectOffer = offer; }
    static constexpr std::uint32_t kRectFrameIntervalMs = 16;
    static constexpr std::uint32_t kShownWaitMs = 250;
    // The floor once the stream is on.
    std::uint32_t RectFrameIntervalMs() const {
        return m_nFrameIntervalMs == kFrameIntervalMs ? kRectFrameIntervalMs : m_nFrameIntervalMs;
    }

    // The device's clipboard (started by the owner, outliving the run), or
    // null. Once a connection's viewer has answered the offer, text copied on
    // the device goes to it as clipboard messages (ClipMessage.h) between
    // frames, and its clipboard records put their text on the device.
    // Call before StartRun.
    void SetClipboard(IDeviceClipboard* clipboard) { m_pClipboard = clipboard; }
    // Whether the current connection's viewer shares its clipboard (any
    // thread).
    bool ClipboardShared() const { return m_bClipShared.load(); }

    int ViewerPort() const { return m_nViewerPort; }
    std::uint32_t FrameIntervalMs() const { return m_nFrameIntervalMs; }
    const SessionRetry& Retry() const { return m_retry; }

protected:
    void Run() override;

private:
    // The session's RCEventProc; user is the CSessionThread.
    static int EventProc(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                         std::int32_t length);

    void Report(std::uint32_t code, std::int32_t value) const;
    // The gate's stop check: the run is to end, or its connection has.
    static bool StopCheck(void* user);
    // Whether the current connection's loop is to end.
    bool ConnectionOver() const { return StopRequested() || m_bConnectionEnded.load(); }

    // One attempt to host and, when it connects, the streaming until the
    // connection ends or the run is ended. True when a connection was made.
    bool RunConnection(const char* host);
    // Sends the text the device copied since the last call, if any; false
    // when the connection cannot take it.
    bool SendClipboard(std::uint32_t id);

    // The viewer's host for this run as terminated text; false when mode 1
    // finds no address for the sync-link name.
    bool ChooseHost(char* host, std::size_t size) const;

    CFrameSource& m_source;
    // In front of the owner's input: what the connection's events hold down.
    HeldInputTracker m_input;
    const int m_nViewerPort;
    const std::uint32_t m_nFrameIntervalMs;
    const SessionRetry m_retry;
    SessionParams m_params;
    // Each screen message is sent and waited for through the gate.
    CSendGate m_sendGate;
    std::atomic<bool> m_bConnected{false};
    // Set by RCE_CLOSED: the current connection is over (the run may go on).
    std::atomic<bool> m_bConnectionEnded{false};
    bool m_bRectOffer = true;
    IDeviceClipboard* m_pClipboard = nullptr;
    // The clipboard message on its way (session thread).
    std::vector<std::uint8_t> m_clipMessage;
    // The current connection's viewer answered the offer; the number of the
    // last frame it has shown. Written by the service thread.
    std::atomic<bool> m_bRectAnswered{false};
    std::atomic<std::uint32_t> m_dwShown{0};
    // The viewer shares its clipboard (its answer said so, or its last
    // sharing record). Written by the service thread.
    std::atomic<bool> m_bClipShared{false};
};
