// Input forwarding, the viewer's half: turns a pointer or key message on the
// picture into a 52-byte input event and sends it to the current connection.
//
// Threads: ForwardInput runs on the UI thread and blocks it until the event
// has been sent (RCE_SENT), the connection has ended (RCE_CLOSED) or the wait
// limit (5000 ms) has passed; the wait is the send gate's (transport/
// SendGate.h), a condition variable, not a poll. OnSent and OnClosed run on
// the connection's service thread (the viewer's event callback forwards
// them); SetConnection runs on the accept thread and the UI thread.
//
// Held back: once a send has outlived the limit, the UI thread does not wait
// again for that connection until the send has drained: further events are
// dropped at once (the device would replay them late anyway) and the status
// callback reports "held back"; it reports "flowing" again when the stalled
// send completes or its connection ends. So the UI thread never blocks for
// more than one limit in a row.
//
// Characters: a key press of virtual key 0xE7 (a character with no virtual
// key) goes out followed by its release (the same record with uMsg 0x0101 and
// dwKeyFlags 2), so an agent that replays key events as they come never holds
// that key down; the caller's own release of such a key is not sent again.
// A release that cannot follow at once (its press outlived the wait limit) is
// sent first with the next event for the same connection.
//
// Records: an event is built into a record of a small ring, and a record is
// rewritten only when no send holds it, so a send that outlives the wait
// limit never sees its bytes change; when every record is still held the
// event is dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "session/InputEvent.h"
#include "stream/intake/TraceSink.h"
#include "transport/SendGate.h"

// Fills *record, cleared to zero first, from a desktop window message:
//   m 0x0200..0x0209, 0x020A (pointer): uMsg m, wType 1, dwX = l & 0xFFFF,
//                               dwY = l >> 16; for 0x020A (wheel) dwExtended =
//                               the signed 16-bit delta in w >> 16, sign-extended;
//   m 0x0100, 0x0101 (key):     uMsg m, wType 2, bVirtualKey = w & 0xFF,
//                               bScanCode = (l >> 16) & 0xFF,
//                               dwKeyFlags = 2 when bit 30 or 31 of l is set, else 0;
//                               for virtual key 0xE7 dwExtended = w >> 8 (the
//                               character's code point);
//   any other m: the record stays zero.
// dwSize is 52 for the pointer and key messages. Returns true.
bool BuildInputEvent(std::uint32_t m, std::uint32_t w, std::uint32_t l, InputEvent* record);

// A point in device pixels.
struct DevicePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The point (x, y) of the display image (width x height, the device screen
// turned by rotation) turned back to device pixels:
//   0: (x, y)   90: (y, W - x)   180: (W - x, H - y)   270: (H - y, x)
// W - x, not W - 1 - x: the first column of a turned picture maps one pixel
// beyond the opposite edge of the device screen, which the agent takes as
// its last pixel. Any other rotation leaves the point as it is.
DevicePoint TurnPointBack(std::int32_t rotation, std::int32_t width, std::int32_t height,
                          std::int32_t x, std::int32_t y);

// What the reverse rotation needs, read on the UI thread for each event: the
// user rotation (0, 90, 180, 270) and the width and height of the display
// image the user sees.
struct InputGeometry {
    std::int32_t nRotation = 0;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
};
using InputGeometryProc = InputGeometry (*)(void* user);

// Whether input flows to the device or is held back behind a stalled send.
enum class InputFlow { kFlowing, kHeldBack };

// Called when the flow changes: on the UI thread (held back, from
// ForwardInput) or on a service thread (flowing again, from OnSent/OnClosed).
// Must return promptly and never wait for the UI thread.
using InputFlowProc = void (*)(void* user, InputFlow flow);

class CInputForwarder {
public:
    static constexpr std::uint32_t kSendWaitMs = 5000;
    static constexpr int kRecordCount = 4;

    // geometry (with geometryUser) is called on the UI thread by
    // ForwardInput; null means rotation 0. waitLimitMs bounds the wait for
    // RCE_SENT (kSendWaitMs in the viewer). flow (may be null) is called with
    // geometryUser.
    CInputForwarder(InputGeometryProc geometry, void* geometryUser, const TraceSink& trace,
                    std::uint32_t waitLimitMs = kSendWaitMs, InputFlowProc flow = nullptr);
    CInputForwarder(const CInputForwarder&) = delete;
    CInputForwarder& operator=(const CInputForwarder&) = delete;

    // The connection events go to; 0 = none. The owner (the live link) sets
    // it.
    void SetConnection(std::uint32_t id) { m_dwConnection.store(id); }
    std::uint32_t GetConnection() const { return m_dwConnection.load(); }

    // UI thread. For m 0x0200..0x0209 with a nonzero user rotation, turns the
    // point in l (x low 16 bits, y high 16 bits, display-image pixels) back to
    // device pixels with W, H the display image's size:
    //   90: (y, W - x)   180: (W - x, H - y)   270: (H - y, x)
    // and writes the trace line "trans: rot:%d : %d %d - %d %d\n". Then builds
    // the event; with no current connection, or while held back, it returns
    // at once, nothing sent. Otherwise sends it through the gate and waits
    // until it is sent, its connection ends or the wait limit has passed.
    // Returns true.
    bool ForwardInput(std::uint32_t m, std::uint32_t w, std::uint32_t l);

    // Service thread, for RCE_SENT and RCE_CLOSED of any connection.
    void OnSent(std::uint32_t id, const void* data);
    void OnClosed(std::uint32_t id);

    // Whether a send is outstanding: true only inside ForwardInput, or after
    // a wait that ended by the limit until the pending send completes.
    bool IsSendWaiting() const { return m_gate.IsAnyOutstanding(); }
    InputFlow GetFlow() const {
        return m_bHeldBack.load() ? InputFlow::kHeldBack : InputFlow::kFlowing;
    }
    // Events dropped while held back (any thread).
    std::uint32_t GetDroppedCount() const { return m_nDropped.load(); }

private:
    struct Record {
        std::array<std::uint8_t, kInputEventSize> bytes{};
    };

    // UI thread: sends event to connection id and waits as ForwardInput
    // does. False when it was not handed to the transport (held back, no
    // free record, refused).
    bool Send(std::uint32_t id, const InputEvent& event);
    void SetHeldBack(bool held);
    // After a send ended: flowing again when nothing is outstanding.
    void CheckDrained();

    InputGeometryProc m_pfnGeometry;
    void* m_pGeometryUser;
    TraceSink m_trace;
    std::uint32_t m_dwWaitLimitMs;
    InputFlowProc m_pfnFlow;
    std::atomic<std::uint32_t> m_dwConnection{0};
    std::atomic<bool> m_bHeldBack{false};
    std::atomic<std::uint32_t> m_nDropped{0};
    CSendGate m_gate;
    std::array<Record, kRecordCount> m_records;
    // The release a character's press still owes its connection (id 0:
    // none). UI thread only.
    struct OwedRelease {
        std::uint32_t id = 0;
        InputEvent event;
    };
    OwedRelease m_owedRelease;
};
