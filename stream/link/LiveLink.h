// The viewer's live connection, without any window: the listener for agents,
// the current connection and the other live ones, the frame intake that
// decodes their screen messages and the input forwarding to the current one.
// The viewer's main frame owns one and reacts to its callbacks; a test drives
// it directly.
//
// State, one at a time (GetStatus):
//
//   NotListening ──Listen() ok──> Listening ──a current connection──> Connected(id)
//        ^                          ^                                    │
//        │ Listen() fails           │                          RCE_CLOSED of the
//        │                          │                          current one, or
//        │                          │                          Disconnect()
//        │                          │                                    v
//        └──── Disconnect() ────────┴──── (listener open) ──── Closing(id, cause)
//                                   ^                                    │
//                                   │ Disconnect()      with bWaitForDevice, the
//                                   │                   current one's end not
//                                   │                   asked by the viewer
//                                   │                                    v
//                                   └─────────────────────── WaitingForDevice(id)
//          WaitingForDevice ──the same device's first valid screen message,
//                             or another device shown or admitted──> Connected
//
//   - Connected(id): connection id is the current one and connected.
//   - Closing(id, cause): RCE_CLOSED of the current connection id, or
//     Disconnect() under way. cause: kOurs (the viewer closed it: Disconnect,
//     destruction, a connection that took over), kTheirs (the agent closed
//     it, or the network failed), kOutOfStep (its stream could no longer be
//     decoded, so the link ended it).
//   - Disconnect() leaves Closing (or any state) for Listening, or for
//     NotListening when the port cannot be opened.
//   - WaitingForDevice(id): id was the current connection; its end came
//     from the agent or the network (cause kTheirs or kOutOfStep), and the
//     device it showed is waited for (GetDevice names it). There is no
//     current connection, so input goes nowhere; the frame buffers restart
//     from zeros with the next stream, but the received and display images
//     stay (the owner keeps showing the last picture).
// The connection indicator the status bar shows is 0 for NotListening and
// Closing, 1 for Listening and WaitingForDevice, 2 for Connected
// (ConnectionIndicator).
//
// The device. The first screen message of a current connection that decodes
// names its device (GetDevice): the name given with the link token it presented
// (IssueLinkToken), else the name of the device the viewer showed last in
// its run before (LiveLinkOptions::lastDevice) when it comes from that
// device's address with that screen size (once: an agent that outlived the
// viewer's restart, whose token this run never issued), else
// "<address> (<width>x<height>)" of the peer and its screen. While WaitingForDevice, a new
// connection is the same device when its first valid screen message presents the token that device
// was bound by (the token stays bound to that device: an agent of ours that comes back presents it
// again), or comes from the same address with the same screen size (an agent started again without
// its token). The same device is made current at once, unasked, also from another computer, and
// keeps the name. The same device also takes over a live current connection of that device unasked
// (a device that rebooted, whose former connection the network has not ended yet: one device runs
// one agent), and the former one is ended. Any other connection is handled as with no live session:
// one of this computer (or a remembered or admitted one) is shown at its first valid screen
// message, which ends the wait; a stranger is held (a stranger from the waited device's address
// only once its size shows it is another).
//
// The listener's retry. While the listener is closed after a Listen that
// failed (the port taken, say) and no connection is Connected, the link
// tries Listen again every dwListenRetryMs on a timer thread of its own
// (IsRetryingListen); it stops when a Listen succeeds or a connection is
// Connected. Each failed Listen is told to pfnListenFailed.
//
// Each connection, one state at a time (Connection::state; "current" is the
// one GetCurrentConnection names):
//
//            accept, or its RCE_CONNECTED
//                      │
//                      v      a stranger (Hold), or an unbound take-over
//                   Waiting ─────────────────────────────────────> Held
//                    │  │  ^                                      │  │
//                    │  │  └──── Admit, a live current one ───────┘  │
//  first valid screen│  │                                            │ Refuse,
//  message (TakeOver)│  │ refused at accept or at the take-over      │ the hold
//  or no live current│  │ (RefuseSoon), CloseAll                     │ limit
//  (MakeCurrent),    │  v                                            │
//  Admit with none   │ Closing <─────────────────────────────────────┘
//                    v    ^
//                 Current ┘ replaced (TakeOver), Disconnect, out of step,
//                    │      CloseAll
//                    │            (Waiting, Held, Closing) ──RCE_CLOSED──> Ended
//                    └─RCE_CLOSED──> EndedWhileCurrent   (Closing while still
//                                                         current: the same)
//          Ended, EndedWhileCurrent ──the UI thread's OnConnectionEnded──>
//                   erased, or Handled until the accept callback's second call
//
// Each arrow is one function: MakeCurrent, Hold, AdmitHeld, EndAsked (EndOurs
// for the viewer's own close over a cause known before), EndSeen, EndHandled. cause (Closing,
// Ended*) says why it ends; pass says why it may take over a live session (a remembered device,
// admitted, bound by a token). Two facts stay apart from the state, as the transport delivers them
// in either order: the accept callback's second call and the connection's RCE_CONNECTED.
//
// The current connection. A connection accepted while there is no current one
// (or only one that has ended) becomes current at once, and so does the newest
// waiting one when Disconnect leaves none. One accepted while another is
// current waits ("pending"):
// it touches nothing until its first valid screen message (one that passes
// the header checks), which makes it current: the one it replaces is ended
// (kOurs). Whenever the decoded stream changes connection the intake
// restarts from zeros. Only the
// current connection's messages are decoded and only it receives input; a
// pending connection's other messages are dropped, and its end is its own
// (no state change, no Disconnect). At most kMaxPendingConnections wait at a
// time; further ones are refused at accept.
//
// Strangers. With the option bHoldStrangers, a connection from an address
// outside 127.0.0.0/8 that is not a remembered device (trustedDevices, and
// those remembered by Admit since) is held:
// it is not current, receives no input, and its first message waits (its
// service thread waits, so the rest stays in the network) until the owner
// answers pfnStrangerWaiting with Admit (it then goes on as if accepted now;
// with remember, its address is a remembered device from then on, told to
// pfnDeviceTrusted) or Refuse (it is closed), or until dwHoldLimitMs have
// passed (closed). A device of this computer is never remembered.
// Held connections take none of the waiting places of the agents of this
// computer: at most kMaxHeldStrangers are held at a time, and at most one per
// address, so the owner is asked one question per address at a time. A
// stranger beyond that is closed at once, unasked.
//
// Taking over a live session. With bHoldStrangers, a pending connection whose
// first valid screen message arrives while the current connection is live
// takes over only when that message presents a link token that the owner had
// the link issue for an agent it starts (IssueLinkToken, LinkToken.h), when
// the owner admitted it, or when it comes from a remembered device. Any other
// (an agent of this computer or of a device whose forwarded port ends here,
// started by someone else) is held with its message, as a stranger is, and
// the owner asked (pfnStrangerWaiting with its address, 127.0.0.1 for this
// computer, and HeldReason::kTakeOver); Admit lets its message take over. With no live session a
// connection of this computer is current at once, as ever.
//
// Disconnect runs, in this order: (1) end the current connection and record
// none, (2) release the frame buffers, (3) state Closing (indicator 0), (4)
// the owner's pfnLeaveView, (5) discard the received image, then the owner's
// pfnPictureDiscarded (which clears its view and closes its remote-API
// link), (6) state Listening, or Listen when the listener is not open (it
// stays open throughout otherwise).
//
// The end of a connection: its RCE_CLOSED (service thread) calls
// pfnConnectionEnded(id, cause); the owner then calls OnConnectionEnded(id)
// on its UI thread. Only the end of the connection that is still current
// then, and that the viewer did not cause itself, runs Disconnect; with
// bWaitForDevice, once that connection has named its device, it enters
// WaitingForDevice instead (the listener opened again if it is closed).
//
// Threads: the accept callback runs on the transport's accept thread, the
// event callback on each connection's service thread, the listener's retry
// on the link's timer thread (it closes and opens the listener under a lock
// of its own, as Listen and StopListening do); they only store under
// the link's locks, feed the intake and call the owner's callbacks. Every
// other function is for the owner's UI thread unless it says "any thread".
// The callbacks never wait for the UI thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/InputEvent.h"
#include "session/LinkToken.h"
#include "stream/intake/FrameIntake.h"
#include "stream/intake/InputForwarder.h"
#include "stream/intake/TraceSink.h"
#include "stream/link/LinkMeter.h"
#include "stream/link/RepeatTimer.h"
#include "transport/SendGate.h"

class CRCPort;

enum class LinkState { kNotListening, kListening, kConnected, kClosing, kWaitingForDevice };
enum class EndCause { kOurs, kTheirs, kOutOfStep };

struct LinkStatus {
    LinkState state = LinkState::kNotListening;
    std::uint32_t dwConnection = 0;    // Connected(id), Closing(id); else 0
    EndCause cause = EndCause::kOurs;  // Closing only
};

// The connection indicator for a state: 0 not connected and not listening, 1
// listening, 2 connected.
std::uint32_t ConnectionIndicator(LinkState state);
// "ours", "theirs", "out of step".
const char* EndCauseName(EndCause cause);

// A device as the link knows it (GetDeviceIdentity, LiveLinkOptions::lastDevice):
// its name, the peer's dotted address and its screen size.
struct KnownDevice {
    std::string name;
    std::string address;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
};

struct LiveLinkOptions {
    // The listener's port, 1..65535 (the viewer: 15532).
    int nListenPort = 0;
    // Dotted IPv4 text to listen on; empty = every address.
    std::string strBindAddress;
    // Bound of one input event's wait for RCE_SENT.
    std::uint32_t dwInputWaitLimitMs = CInputForwarder::kSendWaitMs;
    // Hold connections from other computers until the owner admits them.
    bool bHoldStrangers = false;
    // How long a held connection waits for the owner's answer.
    std::uint32_t dwHoldLimitMs = 30000;
    // Dotted addresses of the remembered devices at the start.
    std::vector<std::string> trustedDevices;
    // How often a listener that could not open is tried again; 0: never.
    std::uint32_t dwListenRetryMs = 0;
    // The current connection's end that the viewer did not ask for waits for
    // the same device (WaitingForDevice) instead of Disconnect.
    bool bWaitForDevice = false;
    // The device shown or waited for when the viewer last ended (empty name:
    // none): it names the first connection of its address and screen size
    // that presents no token of this run.
    KnownDevice lastDevice;
    // Answer an agent that offers the rectangle stream (RectMessage.h) and
    // decode its rectangle messages; off: every agent is answered with
    // nothing and speaks the screen stream only.
    bool bRectStream = true;
};

// Why a connection is held (pfnStrangerWaiting): it comes from another
// computer and is no remembered device, or it is an agent of this computer
// (or of a device whose forwarded port ends here) that would take over the
// live session unbound. Only the first kind can be remembered.
enum class HeldReason { kOtherComputer, kTakeOver };

// Whether address (dotted IPv4 text) lies in 127.0.0.0/8.
bool IsLoopbackAddress(const char* address);

// What the owner does for the link. Every function gets pUser; a null one is
// skipped. Service-thread and any-thread callbacks must return promptly, must
// never wait for the UI thread and must not call into the link (post the work
// to the UI thread instead).
struct LiveLinkCallbacks {
    void* pUser = nullptr;

    // Any thread, each change of state, in order (called under the link's
    // state lock).
    void (*pfnStateChanged)(void* user, const LinkStatus& status) = nullptr;
    // Service thread: a new picture waits; the UI thread should call
    // Intake().TakePicture() and show the display image. Not called again
    // until TakePicture has run.
    void (*pfnPictureReady)(void* user) = nullptr;
    // Service thread: a frame asks the owner to fit its window to the picture
    // (on the UI thread, after Intake().AutoSizeHandled()).
    void (*pfnAutoSize)(void* user) = nullptr;
    // Service thread: connection id has ended; the UI thread should call
    // OnConnectionEnded(id).
    void (*pfnConnectionEnded)(void* user, std::uint32_t id, EndCause cause) = nullptr;
    // UI or service thread: input to the device is held back behind a
    // stalled send, or flows again (see InputForwarder.h).
    void (*pfnInputFlow)(void* user, InputFlow flow) = nullptr;

    // Accept thread (a stranger), or the service thread of a connection that
    // would take over a live session unbound: connection id from address is
    // held for reason; the UI thread should ask the user and call Admit or
    // Refuse.
    void (*pfnStrangerWaiting)(void* user, std::uint32_t id, const char* address,
                               HeldReason reason) = nullptr;
    // UI thread, inside Admit with remember: address is a remembered device
    // from now on (the owner keeps the list for the next start).
    void (*pfnDeviceTrusted)(void* user, const char* address) = nullptr;
    // The thread that called Listen, or the retry's timer thread: a Listen
    // failed with the transport's result (Meter().GetListenResult()).
    void (*pfnListenFailed)(void* user, int result) = nullptr;

    // UI thread, inside Disconnect (steps 5 and 6 above); they may use the
    // link's getters but must not call Disconnect, Listen or StopListening.
    void (*pfnLeaveView)(void* user) = nullptr;
    void (*pfnPictureDiscarded)(void* user) = nullptr;
    // Service thread: the current connection's agent, which answered the
    // rectangle offer, sent the text copied on the device (valid UTF-8
    // within kClipTextLimit; ClipMessage.h) while clipboard sharing is on.
    // The owner hands it to the UI thread.
    void (*pfnClipboardText)(void* user, const std::string& text) = nullptr;
};

class CLiveLink {
public:
    // Nothing is opened yet; the transport must be started (RCStartup) before
    // Listen and stay started until the link is destroyed.
    CLiveLink(const LiveLinkOptions& options, const LiveLinkCallbacks& callbacks,
              const TraceSink& trace);
    CLiveLink(const CLiveLink&) = delete;
    CLiveLink& operator=(const CLiveLink&) = delete;
    // CloseAll.
    ~CLiveLink();

    // Connections that may wait for their first screen message at a time;
    // held ones are not counted.
    static constexpr int kMaxPendingConnections = 8;
    // Connections from other computers that may be held at a time, at most
    // one per address (also one for this computer's, see below).
    static constexpr int kMaxHeldStrangers = kMaxPendingConnections / 2;

    // OpenListener: closes the listener if open, then listens on the
    // options' address and port. On success state Listening and true; on
    // failure false, pfnListenFailed, the retry armed unless a connection is
    // Connected, and nothing else changes (no message, the state keeps its
    // value).
    bool Listen();
    // CloseListener: closes the listener if open.
    void StopListening();
    // Any thread.
    bool IsListening() const { return m_pPort.load() != nullptr; }
    // The retry of a listener that could not open is armed. Any thread.
    bool IsRetryingListen() const { return m_retry.IsArmed(); }
    // The address the next Listen listens on (empty: every address).
    void SetBindAddress(const std::string& address);
    int GetListenPort() const { return m_options.nListenPort; }

    // DisconnectDevice, the transition described above.
    void Disconnect();
    // The owner's answer to pfnConnectionEnded(id).
    void OnConnectionEnded(std::uint32_t id);
    // Destruction: closes the listener and ends every live connection (each
    // as the viewer's own close); no callback but pfnStateChanged and
    // pfnConnectionEnded follows. It returns once the service threads of
    // the connections whose end the UI thread has not handled yet are gone,
    // also those still reporting an end that came before: none reaches the
    // link after it. Afterwards the link can Listen again.
    void CloseAll();

    // A held connection: Admit lets it in (current when there is no live
    // current one, else waiting for its first screen message); Refuse closes
    // it. False when id is not held (any more). With remember, Admit also
    // remembers the address of a connection of another computer whose end
    // the UI thread has not handled yet, held or not (pfnDeviceTrusted). UI
    // thread.
    bool Admit(std::uint32_t id, bool remember = false);
    bool Refuse(std::uint32_t id);
    bool IsHeld(std::uint32_t id) const;
    // The remembered devices, in the order they were added. Any thread.
    std::vector<std::string> TrustedDevices() const;

    // A new link token (LinkToken.h) for an agent the owner is about to
    // start; false when the system gives no random bytes. It binds the first
    // connection that presents it, within kLinkTokenLifeMs; at most
    // kMaxLinkTokens are outstanding (a new one replaces the oldest); device
    // (may be empty) is the name of the device the agent runs on, the name
    // GetDevice gives the connection it binds. Once bound, the token is used
    // up for every other purpose but one: while the link waits for that
    // device, a connection that presents it again is that device. Any
    // thread.
    bool IssueLinkToken(LinkToken* out, const std::string& device = std::string());
    static constexpr std::uint32_t kLinkTokenLifeMs = 60000;
    static constexpr std::size_t kMaxLinkTokens = 4;

    // Any thread.
    LinkStatus GetStatus() const;
    std::uint32_t GetConnectionIndicator() const { return ConnectionIndicator(GetStatus().state); }
    // The connection whose frames are shown, input goes to and Disconnect
    // ends (0 = none).
    std::uint32_t GetCurrentConnection() const { return m_dwCurrent.load(); }
    // Connections accepted whose end the UI thread has not handled yet.
    int GetLiveConnectionCount() const;
    // The device shown (Connected) or waited for (WaitingForDevice), as
    // described above; empty before the current connection's first valid
    // screen message, and after Disconnect. Any thread.
    std::string GetDevice() const;
    // The device shown or waited for (GetDevice) with its address and screen
    // size; false when there is none. Any thread.
    bool GetDeviceIdentity(KnownDevice* out) const;

    // UI thread: ForwardInput of the input forwarding (InputForwarder.h).
    // Afterwards a "shown" record of the rectangle stream that could not go
    // out while the event was being sent goes out.
    bool ForwardInput(std::uint32_t m, std::uint32_t w, std::uint32_t l);
    CFrameIntake& Intake() { return m_intake; }
    const CFrameIntake& Intake() const { return m_intake; }
    CInputForwarder& Input() { return m_input; }

    // Clipboard sharing with an agent that answered the rectangle offer (on
    // by default). Off: nothing is sent and the agent's text is dropped.
    // The answer tells the agent; UI thread: a change is told to the
    // current connection (ClipMessage.h), at most dwInputWaitLimitMs.
    void SetShareClipboard(bool on);
    bool ShareClipboard() const { return m_bShareClipboard.load(); }
    // UI thread: sends text (desktop's clipboard) to the current connection
    // when sharing is on, the connection is accepted and was answered, and
    // text is sendable; waits for its RCE_SENT at most dwInputWaitLimitMs.
    // False when nothing was sent.
    bool SendClipboardText(const std::string& text);
    // The figures of the decoded screens and the last listen's result
    // (LinkMeter.h). Any thread.
    const CLinkMeter& Meter() const { return m_meter; }

private:
    // The per-connection states drawn above.
    enum class ConnectionState {
        kWaiting,            // not current; waits for its first valid screen message
        kHeld,               // waits for the owner's answer; its first message waits too
        kCurrent,            // the current connection
        kClosing,            // its end was asked for (cause: kOurs, kOutOfStep)
        kEnded,              // RCE_CLOSED came while it was not current
        kEndedWhileCurrent,  // RCE_CLOSED came while it was current
        kHandled,  // the UI thread handled its end before the accept callback's second call
    };
    // Why a connection may take over a live session without asking.
    enum class Pass { kNone, kTrusted, kAdmitted, kBound };
    // A connection accepted and not yet handled as ended by the UI thread.
    struct Connection {
        std::uint32_t id = 0;
        ConnectionState state = ConnectionState::kWaiting;
        EndCause cause = EndCause::kTheirs;  // Closing, Ended*, Handled: why it ends
        Pass pass = Pass::kNone;
        std::chrono::steady_clock::time_point holdUntil{};  // Held
        char szAddress[16] = {};  // the peer's dotted address, once accepted
        // The transport's two arrivals, in either order.
        bool bAccepted = false;   // the accept callback's second call came
        bool bConnected = false;  // its RCE_CONNECTED came
        LinkToken bound;          // the token it was bound by (Pass::kBound)
        std::string device;       // the name given with that token
        // The rectangle stream: answered (its rectangle messages are
        // decoded), the record the transport holds while bControlSent, and
        // a "shown" that could not go out yet (bShownOwed, its number).
        bool bRectAnswered = false;
        bool bControlSent = false;
        bool bShownOwed = false;
        std::uint32_t dwShownOwed = 0;
        std::array<std::uint8_t, kInputEventSize> control{};
    };
    struct IssuedToken {
        LinkToken token;
        std::chrono::steady_clock::time_point expires;
        std::string device;
    };
    // The device the current connection showed, or the one waited for.
    struct Device {
        std::uint32_t dwConnection = 0;  // the connection it was last seen on; 0: none
        std::string name;
        LinkToken token;  // the token it was bound by; none: it presented none
        char szAddress[16] = {};
        std::int32_t nWidth = 0;
        std::int32_t nHeight = 0;
    };
    enum class TakeOverResult { kTaken, kDropped, kAsk };

    static int OnAccept(CRCPort* port, std::uint32_t id, void* user);
    static int OnEvent(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                       std::int32_t length);
    static InputGeometry InputGeometryOf(void* user);
    static void OnInputFlow(void* user, InputFlow flow);
    static FrameIntakeCallbacks MakeIntakeCallbacks(CLiveLink* self);

    void OnReceived(std::uint32_t id, const void* data, std::int32_t length);
    // The rectangle stream's record kind (answer or shown) for frameNo to
    // connection id; a shown that cannot go out now is owed. Any thread but
    // with no lock of the link held.
    void SendRectControl(std::uint32_t id, std::uint32_t kind, std::uint32_t frameNo);
    // RCE_SENT of id for data: the record is free again.
    void OnControlSent(std::uint32_t id, const void* data);
    // UI thread: a clipboard record to the current, answered connection.
    bool SendClipRecord(std::vector<std::uint8_t> record);
    // Service thread of pending connection id, whose first valid screen
    // message (presenting token) has arrived: makes it current (kTaken, also
    // when it has been made current meanwhile); kDropped when it is not
    // pending (any more) or is refused at once;
    // kAsk when it is held now and the owner asked.
    // While WaitingForDevice, the same device comes back (kTaken), another
    // is shown (kTaken) or held (kAsk).
    TakeOverResult TakeOver(std::uint32_t id, const LinkToken& token, std::int32_t width,
                            std::int32_t height);
    // Caller holds m_liveLock: whether connection, presenting token with a
    // screen of width x height, is the device waited for.
    bool IsWaitedDevice(const Connection& connection, const LinkToken& token, std::int32_t width,
                        std::int32_t height) const;
    // Caller holds m_liveLock: whether connection is the device of m_device
    // (its token, or its address and screen size), and whether that device
    // is the one the current connection shows.
    bool IsKnownDevice(const Connection& connection, const LinkToken& token, std::int32_t width,
                       std::int32_t height) const;
    bool IsShownDevice(const Connection& connection, const LinkToken& token, std::int32_t width,
                       std::int32_t height) const;
    // Caller holds m_liveLock: the first valid screen message of current
    // connection names its device (unless it is the device already).
    void NoteDevice(const Connection& connection, std::int32_t width, std::int32_t height);
    void SetDeviceName(const std::string& name);
    // Whether connection is bound: it presented an issued token before, or
    // token is one (which it then uses up). Caller holds m_liveLock.
    bool PresentsToken(Connection& connection, const LinkToken& token);
    void OnClosed(std::uint32_t id);
    void SetStatus(const LinkStatus& status);
    // Listen without re-allowing the retry (the retry's own attempts).
    bool ListenNow();
    static void OnRetryListen(void* user);
    // Service thread of a held connection with a message: waits for the
    // answer. True when admitted, false when it is to be dropped.
    bool WaitUntilAdmitted(std::uint32_t id);
    // The helper thread: refuses every held connection whose time is up and
    // closes those refused at accept, until stopped.
    void ExpireHeld();
    // Caller holds m_liveLock for these five.
    void StartHelper();
    // Waiting -> Held: holds connection and asks the owner (pfnStrangerWaiting).
    void Hold(Connection& connection, HeldReason reason);
    // Held -> Current or Waiting (a live current one): the owner's Admit.
    void AdmitHeld(Connection& connection);
    // Whether address is a remembered device.
    bool IsTrusted(const char* address) const;
    // Whether a connection from address may be held now: none from address
    // is held, and fewer than kMaxHeldStrangers from other computers are.
    bool MayHold(const char* address) const;
    // Ends connection as the viewer's own close, on the helper thread (the
    // accept thread must not wait for a connection's end).
    void RefuseSoon(Connection& connection);
    // Whether connection takes one of the kMaxPendingConnections places.
    static bool TakesPlace(const Connection& connection, std::uint32_t current);
    void StopExpiry();
    // Whether connection's end has been asked for or has come.
    static bool EndKnown(const Connection& connection);
    static bool HasEnded(const Connection& connection);
    // -> Closing: records the cause of connection's end unless one is known
    // already; returns the cause it now has. Caller holds m_liveLock.
    EndCause EndAsked(Connection& connection, EndCause cause);
    // -> Closing with cause kOurs, also over a cause known before; an ended
    // connection keeps its state and takes the cause. Caller holds m_liveLock.
    static void EndOurs(Connection& connection);
    // -> Ended or EndedWhileCurrent: its RCE_CLOSED. Caller holds m_liveLock.
    EndCause EndSeen(Connection& connection, bool current);
    // Ended* -> erased, or Handled until the accept callback's second call:
    // the UI thread's OnConnectionEnded. True when its end is the session's
    // (Disconnect follows). Caller holds m_liveLock.
    bool EndHandled(std::list<Connection>::iterator found);
    // Caller holds m_liveLock for these four. A found entry stays where it
    // is until the UI thread erases it (OnConnectionEnded, CloseAll), but a
    // thread that lets go of m_liveLock (a wait) finds it again by id
    // afterwards: it may have been erased meanwhile.
    Connection* Find(std::uint32_t id);
    Connection& Entry(std::uint32_t id);  // found or added
    bool HasLiveCurrent();
    // Waiting or Held -> Current (a connection in another state only
    // becomes the one named current): input and the link's state; returns
    // the former current.
    std::uint32_t MakeCurrent(Connection& connection);
    // Ends connection id as the viewer's own close (waits for its thread,
    // unless called on it).
    void CloseOwn(std::uint32_t id);

    LiveLinkOptions m_options;  // the bind address changes on the UI thread
    const LiveLinkCallbacks m_callbacks;
    TraceSink m_trace;
    CFrameIntake m_intake;
    CInputForwarder m_input;
    CLinkMeter m_meter;
    std::atomic<bool> m_bShareClipboard{true};
    // The clipboard record on its way (UI thread) and its gate.
    CSendGate m_clipGate;
    std::vector<std::uint8_t> m_clipRecord;

    // Listen and StopListening, from the owner's thread or the retry's.
    std::mutex m_portLock;
    std::atomic<CRCPort*> m_pPort{nullptr};  // changed under m_portLock
    // The retry may be armed (cleared while CloseAll runs, set by Listen).
    std::atomic<bool> m_bRetryAllowed{true};
    std::atomic<std::uint32_t> m_dwCurrent{0};
    // The connection whose stream the intake's decoder holds (0 = none).
    std::atomic<std::uint32_t> m_dwDecoded{0};

    // SetStatus and its callback, in order; GetStatus reads m_packedStatus
    // without the lock (so the callback may read it).
    std::mutex m_stateLock;
    std::atomic<std::uint64_t> m_packedStatus{0};

    mutable std::mutex m_liveLock;
    // A list: an accept adds to it while other threads hold entries found in
    // it, which must not move.
    std::list<Connection> m_live;
    std::condition_variable m_heldChanged;  // with m_liveLock
    bool m_bStopping = false;               // under m_liveLock
    std::vector<IssuedToken> m_tokens;      // under m_liveLock, oldest first
    std::vector<std::string> m_trusted;     // under m_liveLock
    bool m_bWaitingForDevice = false;       // under m_liveLock
    Device m_device;                        // under m_liveLock
    KnownDevice m_lastDevice;               // under m_liveLock; named once
    // m_device's name for GetDevice, which the state callback may call
    // while m_liveLock is held: taken inside m_liveLock, never around it.
    mutable std::mutex m_deviceNameLock;
    std::string m_strDeviceName;              // under m_deviceNameLock
    std::vector<std::uint32_t> m_refuseSoon;  // for the helper thread, under m_liveLock
    std::thread m_expiry;                     // the helper, started when first needed
    // Declared last: its thread ends before anything it reaches goes.
    CRepeatTimer m_retry;
};
