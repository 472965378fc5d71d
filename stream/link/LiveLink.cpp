#include "stream/link/LiveLink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/LittleEndian.h"
#include "session/ClipMessage.h"
#include "session/RectMessage.h"
#include "session/ScreenFrameHeader.h"

#include "transport/Transport.h"

bool IsLoopbackAddress(const char* address) {
    return address != nullptr && std::strncmp(address, "127.", 4) == 0;
}

std::uint32_t ConnectionIndicator(LinkState state) {
    switch (state) {
        case LinkState::kListening:
        case LinkState::kWaitingForDevice:
            return 1;
        case LinkState::kConnected:
            return 2;
        case LinkState::kNotListening:
        case LinkState::kClosing:
            break;
    }
    return 0;
}

const char* EndCauseName(EndCause cause) {
    switch (cause) {
        case EndCause::kOurs:
            return "ours";
        case EndCause::kTheirs:
            return "theirs";
        case EndCause::kOutOfStep:
            break;
    }
    return "out of step";
}

FrameIntakeCallbacks CLiveLink::MakeIntakeCallbacks(CLiveLink* self) {
    FrameIntakeCallbacks callbacks;
    callbacks.pUser = self;
    callbacks.pfnPictureReady = [](void* user) {
        const LiveLinkCallbacks& cb = static_cast<CLiveLink*>(user)->m_callbacks;
        if (cb.pfnPictureReady != nullptr) {
            cb.pfnPictureReady(cb.pUser);
        }
    };
    callbacks.pfnAutoSize = [](void* user) {
        const LiveLinkCallbacks& cb = static_cast<CLiveLink*>(user)->m_callbacks;
        if (cb.pfnAutoSize != nullptr) {
            cb.pfnAutoSize(cb.pUser);
        }
    };
    return callbacks;
}

CLiveLink::CLiveLink(const LiveLinkOptions& options, const LiveLinkCallbacks& callbacks,
                     const TraceSink& trace)
    : m_options(options),
      m_callbacks(callbacks),
      m_trace(trace),
      m_intake(MakeIntakeCallbacks(this), trace),
      m_input(&CLiveLink::InputGeometryOf, this, trace, options.dwInputWaitLimitMs,
              &CLiveLink::OnInputFlow),
      m_trusted(options.trustedDevices),
      m_lastDevice(options.lastDevice),
      m_retry(options.dwListenRetryMs, &CLiveLink::OnRetryListen, this) {}

CLiveLink::~CLiveLink() {
    CloseAll();
}

InputGeometry CLiveLink::InputGeometryOf(void* user) {
    return static_cast<CLiveLink*>(user)->m_intake.GetInputGeometry();
}

void CLiveLink::OnInputFlow(void* user, InputFlow flow) {
    const LiveLinkCallbacks& cb = static_cast<CLiveLink*>(user)->m_callbacks;
    if (cb.pfnInputFlow != nullptr) {
        cb.pfnInputFlow(cb.pUser, flow);
    }
}

// ---------------------------------------------------------------------------
// State

namespace {

// A status in one word, so that any thread reads it whole without a lock:
//   bits 0-31 connection id, 32-39 state, 40-47 cause.
std::uint64_t PackStatus(const LinkStatus& status) {
    return std::uint64_t{status.dwConnection} |
           (std::uint64_t{static_cast<std::uint8_t>(status.state)} << 32) |
           (std::uint64_t{static_cast<std::uint8_t>(status.cause)} << 40);
}

LinkStatus UnpackStatus(std::uint64_t packed) {
    LinkStatus status;
    status.dwConnection = static_cast<std::uint32_t>(packed);
    status.state = static_cast<LinkState>(static_cast<std::uint8_t>(packed >> 32));
    status.cause = static_cast<EndCause>(static_cast<std::uint8_t>(packed >> 40));
    return status;
}

}  // namespace

LinkStatus CLiveLink::GetStatus() const {
    return UnpackStatus(m_packedStatus.load());
}

void CLiveLink::SetStatus(const LinkStatus& status) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_packedStatus.store(PackStatus(status));
    if (status.state == LinkState::kConnected || status.state == LinkState::kListening) {
        m_retry.Disarm();
    }
    if (m_callbacks.pfnStateChanged != nullptr) {
        m_callbacks.pfnStateChanged(m_callbacks.pUser, status);
    }
}

int CLiveLink::GetLiveConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_liveLock);
    return static_cast<int>(std::count_if(m_live.begin(), m_live.end(), [](const Connection& c) {
        return c.state != ConnectionState::kHandled;
    }));
}

CLiveLink::Connection* CLiveLink::Find(std::uint32_t id) {
    const auto found = std::find_if(m_live.begin(), m_live.end(),
                                    [id](const Connection& c) { return c.id == id; });
    return found == m_live.end() ? nullptr : &*found;
}

bool CLiveLink::HasEnded(const Connection& connection) {
    return connection.state == ConnectionState::kEnded ||
           connection.state == ConnectionState::kEndedWhileCurrent ||
           connection.state == ConnectionState::kHandled;
}

bool CLiveLink::EndKnown(const Connection& connection) {
    return connection.state == ConnectionState::kClosing || HasEnded(connection);
}

EndCause CLiveLink::EndAsked(Connection& connection, EndCause cause) {
    if (!EndKnown(connection)) {
        connection.state = ConnectionState::kClosing;
        connection.cause = cause;
    }
    return connection.cause;
}

void CLiveLink::EndOurs(Connection& connection) {
    if (!HasEnded(connection)) {
        connection.state = ConnectionState::kClosing;
    }
    connection.cause = EndCause::kOurs;
}

EndCause CLiveLink::EndSeen(Connection& connection, bool current) {
    if (!EndKnown(connection)) {
        connection.cause = EndCause::kTheirs;
    }
    if (connection.state != ConnectionState::kHandled) {
        connection.state = current ? ConnectionState::kEndedWhileCurrent : ConnectionState::kEnded;
    }
    return connection.cause;
}

// ---------------------------------------------------------------------------
// Transport callbacks

CLiveLink::Connection& CLiveLink::Entry(std::uint32_t id) {
    if (Connection* connection = Find(id)) {
        return *connection;
    }
    m_live.emplace_back();
    m_live.back().id = id;
    return m_live.back();
}

bool CLiveLink::HasLiveCurrent() {
    const Connection* current = Find(m_dwCurrent.load());
    return current != nullptr && !HasEnded(*current);
}

std::uint32_t CLiveLink::MakeCurrent(Connection& connection) {
    if (connection.state == ConnectionState::kWaiting ||
        connection.state == ConnectionState::kHeld) {
        connection.state = ConnectionState::kCurrent;
    }
    // A device is shown again (the same one or another): the wait is over.
    m_bWaitingForDevice = false;
    const std::uint32_t former = m_dwCurrent.exchange(connection.id);
    m_input.SetConnection(connection.id);
    if (connection.bConnected) {
        SetStatus(LinkStatus{LinkState::kConnected, connection.id, EndCause::kOurs});
    }
    return former;
}

bool CLiveLink::TakesPlace(const Connection& connection, std::uint32_t current) {
    if (connection.id == current) {
        return false;
    }
    switch (connection.state) {
        case ConnectionState::kWaiting:
        case ConnectionState::kCurrent:
            return true;
        case ConnectionState::kClosing:
            return connection.cause != EndCause::kOurs;
        default:
            return false;
    }
}

bool CLiveLink::IsTrusted(const char* address) const {
    return std::find(m_trusted.begin(), m_trusted.end(), address) != m_trusted.end();
}

std::vector<std::string> CLiveLink::TrustedDevices() const {
    std::lock_guard<std::mutex> lock(m_liveLock);
    return m_trusted;
}

bool CLiveLink::MayHold(const char* address) const {
    int held = 0;
    for (const Connection& c : m_live) {
        if (c.state == ConnectionState::kHeld) {
            if (std::strcmp(c.szAddress, address) == 0) {
                return false;  // its question is open already
            }
            held += IsLoopbackAddress(c.szAddress) ? 0 : 1;
        }
    }
    return IsLoopbackAddress(address) || held < kMaxHeldStrangers;
}

void CLiveLink::RefuseSoon(Connection& connection) {
    EndAsked(connection, EndCause::kOurs);
    m_refuseSoon.push_back(connection.id);
    StartHelper();
    m_heldChanged.notify_all();
}

void CLiveLink::StartHelper() {
    if (!m_expiry.joinable()) {
        m_expiry = std::thread(&CLiveLink::ExpireHeld, this);
    }
}

int CLiveLink::OnAccept(CRCPort*, std::uint32_t id, void* user) {
    auto* self = static_cast<CLiveLink*>(user);
    std::lock_guard<std::mutex> lock(self->m_liveLock);
    const std::uint32_t current = self->m_dwCurrent.load();
    if (id == 0) {
        // Before the connection exists (and its address is known): refuse it
        // when too many wait. Held ones have places of their own.
        const auto pending =
            std::count_if(self->m_live.begin(), self->m_live.end(),
                          [current](const Connection& c) { return TakesPlace(c, current); });
        return pending >= kMaxPendingConnections ? 1 : 0;
    }
    Connection& connection = self->Entry(id);
    connection.bAccepted = true;
    if (connection.state == ConnectionState::kHandled) {
        // It has come and gone already.
        self->m_live.erase(std::find_if(self->m_live.begin(), self->m_live.end(),
                                        [id](const Connection& c) { return c.id == id; }));
        return 0;
    }
    RCGetPeerAddress(id, &connection.szAddress);
    if (connection.state != ConnectionState::kWaiting) {
        // Its first frame came first and decided (shown, held for an answer,
        // or ended): this later call only notes the address.
        return 0;
    }
    if (self->m_options.bHoldStrangers) {
        const char* address = connection.szAddress;
        if (!IsLoopbackAddress(address) && self->IsTrusted(address)) {
            connection.pass = Pass::kTrusted;
        }
        // The address of the device waited for (or shown) shows at its first
        // frame whether it is that device (its screen size) or a stranger
        // after all.
        const bool waitedAddress = (self->m_bWaitingForDevice ||
                                    (self->m_options.bWaitForDevice &&
                                     self->m_device.dwConnection == self->m_dwCurrent.load())) &&
                                   !self->m_device.name.empty() &&
                                   std::strcmp(address, self->m_device.szAddress) == 0;
        if (!IsLoopbackAddress(address) && connection.pass != Pass::kTrusted && !waitedAddress) {
            if (!self->MayHold(address)) {
                // Its address has a question open, or the strangers' places
                // are all taken: no second question, no place of another.
                self->RefuseSoon(connection);
                return 0;
            }
            self->Hold(connection, HeldReason::kOtherComputer);
            return 0;
        }
    }
    if (!self->HasLiveCurrent() && !self->m_bWaitingForDevice) {
        self->MakeCurrent(connection);
    }
    return 0;
}

int CLiveLink::OnEvent(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                       std::int32_t length) {
    auto* self = static_cast<CLiveLink*>(user);
    switch (event) {
        case RCE_RECEIVED:
            self->OnReceived(id, data, length);
            break;
        case RCE_SENT:
            self->m_input.OnSent(id, data);
            self->OnControlSent(id, data);
            self->m_clipGate.OnSent(id, data);
            break;
        case RCE_CLOSED:
            self->m_clipGate.OnClosed(id);
            self->OnClosed(id);
            break;
        case RCE_CONNECTED: {
            // It may come before the accept callback's second call.
            std::lock_guard<std::mutex> lock(self->m_liveLock);
            self->Entry(id).bConnected = true;
            if (id == self->m_dwCurrent.load()) {
                self->SetStatus(LinkStatus{LinkState::kConnected, id, EndCause::kOurs});
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

bool CLiveLink::PresentsToken(Connection& connection, const LinkToken& token) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_tokens, [now](const IssuedToken& t) { return t.expires <= now; });
    if (connection.pass == Pass::kBound || token.IsNone()) {
        return connection.pass == Pass::kBound;
    }
    const auto found = std::find_if(m_tokens.begin(), m_tokens.end(),
                                    [&token](const IssuedToken& t) { return t.token == token; });
    if (found == m_tokens.end()) {
        return false;
    }
    connection.bound = found->token;
    connection.device = found->device;
    m_tokens.erase(found);  // it binds once
    connection.pass = Pass::kBound;
    return true;
}

bool CLiveLink::IsWaitedDevice(const Connection& connection, const LinkToken& token,
                               std::int32_t width, std::int32_t height) const {
    return m_bWaitingForDevice && IsKnownDevice(connection, token, width, height);
}

bool CLiveLink::IsKnownDevice(const Connection& connection, const LinkToken& token,
                              std::int32_t width, std::int32_t height) const {
    if (m_device.name.empty()) {
        return false;
    }
    if (!m_device.token.IsNone() && token == m_device.token) {
        return true;
    }
    return std::strcmp(connection.szAddress, m_device.szAddress) == 0 && width == m_device.nWidth &&
           height == m_device.nHeight;
}

bool CLiveLink::IsShownDevice(const Connection& connection, const LinkToken& token,
                              std::int32_t width, std::int32_t height) const {
    return m_options.bWaitForDevice && m_device.dwConnection == m_dwCurrent.load() &&
           IsKnownDevice(connection, token, width, height);
}

void CLiveLink::NoteDevice(const Connection& connection, std::int32_t width, std::int32_t height) {
    if (m_device.dwConnection == connection.id) {
        return;
    }
    Device device;
    device.dwConnection = connection.id;
    device.token = connection.bound;
    std::memcpy(device.szAddress, connection.szAddress, sizeof device.szAddress);
    device.nWidth = width;
    device.nHeight = height;
    if (!connection.device.empty()) {
        device.name = connection.device;
    } else if (!m_lastDevice.name.empty() && m_lastDevice.address == connection.szAddress &&
               m_lastDevice.nWidth == width && m_lastDevice.nHeight == height) {
        // The device of the viewer's last run comes back without a token of
        // this run: it keeps its name (and so its view).
        device.name = m_lastDevice.name;
        m_lastDevice = KnownDevice{};
    } else {
        char name[64];
        std::snprintf(name, sizeof name, "%s (%dx%d)", connection.szAddress, width, height);
        device.name = name;
    }
    m_device = device;
    SetDeviceName(device.name);
}

bool CLiveLink::GetDeviceIdentity(KnownDevice* out) const {
    std::lock_guard<std::mutex> lock(m_liveLock);
    if (m_device.name.empty()) {
        return false;
    }
    out->name = m_device.name;
    out->address = m_device.szAddress;
    out->nWidth = m_device.nWidth;
    out->nHeight = m_device.nHeight;
    return true;
}

std::string CLiveLink::GetDevice() const {
    std::lock_guard<std::mutex> lock(m_deviceNameLock);
    return m_strDeviceName;
}

void CLiveLink::SetDeviceName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_deviceNameLock);
    m_strDeviceName = name;
}

CLiveLink::TakeOverResult CLiveLink::TakeOver(std::uint32_t id, const LinkToken& token,
                                              std::int32_t width, std::int32_t height) {
    std::uint32_t former = 0;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        Connection* connection = Find(id);
        if (connection != nullptr && connection->state == ConnectionState::kHeld) {
            // Held meanwhile (the accept callback's second call came between
            // its arrival and here): it waits for the answer as well.
            return TakeOverResult::kAsk;
        }
        // Not one whose end has been asked for (refused, replaced, out of
        // step): its frames still in flight are dropped.
        if (connection == nullptr || (connection->state != ConnectionState::kWaiting &&
                                      connection->state != ConnectionState::kCurrent)) {
            return TakeOverResult::kDropped;
        }
        if (id == m_dwCurrent.load()) {
            // Made current meanwhile (by the accept callback's second call,
            // after its arrival found it pending): its message is the
            // current one's, not a take-over of its own session.
            PresentsToken(*connection, token);
            return TakeOverResult::kTaken;
        }
        if (connection->szAddress[0] == '\0') {
            // Its first frame can come before the accept callback's second
            // call, which notes the address.
            RCGetPeerAddress(id, &connection->szAddress);
        }
        if (m_bWaitingForDevice && !HasLiveCurrent()) {
            if (IsWaitedDevice(*connection, token, width, height)) {
                // It comes back: shown at once, unasked, under its name.
                connection->bound = m_device.token;
                m_device.dwConnection = id;
                MakeCurrent(*connection);
                return TakeOverResult::kTaken;
            }
            PresentsToken(*connection, token);
            const char* address = connection->szAddress;
            if (m_options.bHoldStrangers && !IsLoopbackAddress(address) &&
                connection->pass == Pass::kNone) {
                // A stranger let through at accept only for its address.
                if (!MayHold(address)) {
                    RefuseSoon(*connection);
                    return TakeOverResult::kDropped;
                }
                Hold(*connection, HeldReason::kOtherComputer);
                return TakeOverResult::kAsk;
            }
        }
        const bool bound = PresentsToken(*connection, token);
        const char* address = connection->szAddress;
        // The device shown comes again (it rebooted, say, and its former
        // connection has not ended yet): it replaces that one, unasked, and
        // keeps its name.
        const bool sameDevice =
            HasLiveCurrent() && IsShownDevice(*connection, token, width, height);
        if (sameDevice) {
            connection->bound = m_device.token;
            m_device.dwConnection = id;
        }
        if (m_options.bHoldStrangers && connection->state == ConnectionState::kWaiting && !bound &&
            !sameDevice && !IsLoopbackAddress(address) && connection->pass == Pass::kNone) {
            // Its first frame came before the accept callback's second call:
            // judged here as that call would judge it.
            if (IsTrusted(address)) {
                connection->pass = Pass::kTrusted;
            } else {
                if (!MayHold(address)) {
                    RefuseSoon(*connection);
                    return TakeOverResult::kDropped;
                }
                Hold(*connection, HeldReason::kOtherComputer);
                return TakeOverResult::kAsk;
            }
        }
        if (m_options.bHoldStrangers && HasLiveCurrent() && !bound && !sameDevice &&
            connection->pass == Pass::kNone) {
            // A live session goes only to the agent the owner started, or to
            // one the user lets in.
            if (!MayHold(connection->szAddress)) {
                RefuseSoon(*connection);
                return TakeOverResult::kDropped;
            }
            Hold(*connection, HeldReason::kTakeOver);
            return TakeOverResult::kAsk;
        }
        former = MakeCurrent(*connection);
        if (former != 0) {
            if (Connection* old = Find(former)) {
                EndAsked(*old, EndCause::kOurs);
            }
        }
    }
    if (former != 0) {
        RCCloseConnection(former);
    }
    return TakeOverResult::kTaken;
}

bool CLiveLink::IssueLinkToken(LinkToken* out, const std::string& device) {
    LinkToken token;
    if (!MakeLinkToken(&token)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_liveLock);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_tokens, [now](const IssuedToken& t) { return t.expires <= now; });
    if (m_tokens.size() >= kMaxLinkTokens) {
        m_tokens.erase(m_tokens.begin());  // the oldest
    }
    m_tokens.push_back(
        IssuedToken{token, now + std::chrono::milliseconds(kLinkTokenLifeMs), device});
    *out = token;
    return true;
}

void CLiveLink::Hold(Connection& connection, HeldReason reason) {
    connection.state = ConnectionState::kHeld;
    connection.holdUntil =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.dwHoldLimitMs);
    StartHelper();
    m_heldChanged.notify_all();
    if (m_callbacks.pfnStrangerWaiting != nullptr) {
        m_callbacks.pfnStrangerWaiting(m_callbacks.pUser, connection.id, connection.szAddress,
                                       reason);
    }
}

bool CLiveLink::WaitUntilAdmitted(std::uint32_t id) {
    std::unique_lock<std::mutex> lock(m_liveLock);
    for (;;) {
        Connection* connection = Find(id);
        if (connection == nullptr || HasEnded(*connection) || m_bStopping ||
            (connection->state == ConnectionState::kClosing &&
             connection->cause == EndCause::kOurs)) {
            return false;
        }
        if (connection->state != ConnectionState::kHeld) {
            return true;
        }
        // The expiry thread refuses it at its time; this wait only follows.
        // Nothing found before the wait is used after it: the entry is looked
        // up again at the top.
        const auto holdUntil = connection->holdUntil;
        m_heldChanged.wait_until(lock, holdUntil + std::chrono::milliseconds(100));
        if (std::chrono::steady_clock::now() > holdUntil + std::chrono::seconds(1)) {
            return false;
        }
    }
}

void CLiveLink::ExpireHeld() {
    std::unique_lock<std::mutex> lock(m_liveLock);
    while (!m_bStopping) {
        const auto now = std::chrono::steady_clock::now();
        auto next = now + std::chrono::seconds(1);
        std::vector<std::uint32_t> due;
        for (const Connection& c : m_live) {
            if (c.state == ConnectionState::kHeld) {
                if (c.holdUntil <= now) {
                    due.push_back(c.id);
                } else {
                    next = std::min(next, c.holdUntil);
                }
            }
        }
        std::vector<std::uint32_t> refused;
        refused.swap(m_refuseSoon);
        if (!due.empty() || !refused.empty()) {
            lock.unlock();
            for (std::uint32_t id : due) {
                Refuse(id);
            }
            for (std::uint32_t id : refused) {
                RCCloseConnection(id);
            }
            lock.lock();
            continue;
        }
        m_heldChanged.wait_until(lock, next);
    }
}

void CLiveLink::StopExpiry() {
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        m_bStopping = true;
    }
    m_heldChanged.notify_all();
    if (m_expiry.joinable()) {
        m_expiry.join();
    }
    std::lock_guard<std::mutex> lock(m_liveLock);
    m_bStopping = false;
    m_refuseSoon.clear();  // CloseAll closes them
}

void CLiveLink::AdmitHeld(Connection& connection) {
    connection.state = ConnectionState::kWaiting;
    connection.pass = Pass::kAdmitted;
    if (!HasLiveCurrent()) {
        MakeCurrent(connection);
    }
}

bool CLiveLink::Admit(std::uint32_t id, bool remember) {
    std::string remembered;
    bool admitted = false;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        Connection* connection = Find(id);
        if (connection == nullptr) {
            return false;
        }
        // The answer is the user's even when the connection has gone meanwhile.
        if (remember && !IsLoopbackAddress(connection->szAddress) &&
            !IsTrusted(connection->szAddress)) {
            m_trusted.emplace_back(connection->szAddress);
        }
        if (remember && !IsLoopbackAddress(connection->szAddress)) {
            remembered = connection->szAddress;
        }
        if (connection->state == ConnectionState::kHeld) {
            AdmitHeld(*connection);
            admitted = true;
        }
    }
    if (!remembered.empty() && m_callbacks.pfnDeviceTrusted != nullptr) {
        m_callbacks.pfnDeviceTrusted(m_callbacks.pUser, remembered.c_str());
    }
    if (admitted) {
        m_heldChanged.notify_all();
    }
    return admitted;
}

bool CLiveLink::Refuse(std::uint32_t id) {
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        Connection* connection = Find(id);
        if (connection == nullptr || connection->state != ConnectionState::kHeld) {
            return false;
        }
        EndAsked(*connection, EndCause::kOurs);
    }
    m_heldChanged.notify_all();
    RCCloseConnection(id);
    return true;
}

bool CLiveLink::IsHeld(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_liveLock);
    const auto found = std::find_if(m_live.begin(), m_live.end(),
                                    [id](const Connection& c) { return c.id == id; });
    return found != m_live.end() && found->state == ConnectionState::kHeld;
}

void CLiveLink::OnReceived(std::uint32_t id, const void* data, std::int32_t length) {
    bool current = false;
    bool held = false;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        current = id == m_dwCurrent.load();
        const Connection* connection = Find(id);
        held = connection != nullptr && connection->state == ConnectionState::kHeld;
        answered = connection != nullptr && connection->bRectAnswered;
        if (connection != nullptr && EndKnown(*connection) &&
            connection->cause == EndCause::kOutOfStep) {
            // Its chain broke earlier and its end has been asked for.
            m_intake.NoteDropped("out-of-step");
            return;
        }
    }
    const auto size = static_cast<std::size_t>(length > 0 ? length : 0);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (answered && HasClipMark(bytes, size)) {
        // Only the accepted connection's text reaches the desktop; a
        // malformed one is dropped.
        std::string text;
        if (current && !held && m_bShareClipboard.load() && ParseClipMessage(data, length, &text) &&
            m_callbacks.pfnClipboardText != nullptr) {
            m_callbacks.pfnClipboardText(m_callbacks.pUser, text);
        }
        return;
    }
    if (answered && HasRectMark(bytes, size)) {
        // Only the stream the decoder follows can go on with rectangles.
        FrameDecodeResult result = FrameDecodeResult::kBadRectMessage;
        if (current && m_dwDecoded.load() == id) {
            result = m_intake.DisplayRectMessage(data, length);
        } else {
            m_intake.NoteDropped("not-current");
        }
        if (result == FrameDecodeResult::kOk || result == FrameDecodeResult::kUnchanged) {
            const ReceivedImageInfo info = m_intake.GetReceivedImageInfo();
            m_meter.CountFrame(length, info.nWidth, info.nHeight);
            SendRectControl(id, kRectKindShown, LoadLE32(bytes + 4));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_liveLock);
            if (Connection* connection = Find(id)) {
                EndAsked(*connection, EndCause::kOutOfStep);
            }
        }
        RCCloseConnection(id);
        return;
    }
    const LinkToken token = ReadLinkToken(static_cast<const std::uint8_t*>(data), size);
    ScreenFrameHeader header;
    const bool screen =
        CFrameIntake::IsScreenMessage(data, size) &&
        ReadScreenFrameHeader(static_cast<const std::uint8_t*>(data), size, &header);
    for (;;) {
        if (held) {
            if (!WaitUntilAdmitted(id)) {
                m_intake.NoteDropped("held");
                return;
            }
            current = id == m_dwCurrent.load();
        }
        if (current) {
            // A token it presents binds even so (once), so that no other
            // connection presents it later.
            std::lock_guard<std::mutex> lock(m_liveLock);
            if (Connection* connection = Find(id)) {
                PresentsToken(*connection, token);
            }
            break;
        }
        const TakeOverResult result =
            screen ? TakeOver(id, token, header.nWidth, header.nHeight) : TakeOverResult::kDropped;
        if (result == TakeOverResult::kDropped) {
            m_intake.NoteDropped("not-current");
            return;
        }
        if (result == TakeOverResult::kTaken) {
            break;
        }
        held = true;  // asked: its message waits for the answer
    }
    // The decoder follows one stream: another connection's starts from zeros.
    const std::uint32_t decoded = m_dwDecoded.exchange(id);
    if (decoded != 0 && decoded != id) {
        m_intake.FreeFrameBuffers();
    }
    const FrameDecodeResult result = m_intake.DisplayFrame(data, length);
    if (result == FrameDecodeResult::kOk || result == FrameDecodeResult::kUnchanged) {
        const ReceivedImageInfo info = m_intake.GetReceivedImageInfo();
        m_meter.CountFrame(length, info.nWidth, info.nHeight);
        // A stream that decodes names its device (one out of step at once
        // never showed one).
        {
            std::lock_guard<std::mutex> lock(m_liveLock);
            if (Connection* connection = Find(id);
                connection != nullptr && screen && id == m_dwCurrent.load()) {
                NoteDevice(*connection, header.nWidth, header.nHeight);
            }
        }
        if (screen && id == m_dwCurrent.load()) {
            if (answered) {
                SendRectControl(id, kRectKindShown, header.dwFrameNo);
            } else if (m_options.bRectStream && HasRectOffer(bytes, size)) {
                SendRectControl(id, kRectKindAnswer, header.dwFrameNo);
            }
        }
    }
    if (!IsChainOutOfStep(result)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        if (Connection* connection = Find(id)) {
            EndAsked(*connection, EndCause::kOutOfStep);
        }
    }
    // On its own service thread this only asks for the end; both sides then
    // restart from zeros.
    RCCloseConnection(id);
}

void CLiveLink::SendRectControl(std::uint32_t id, std::uint32_t kind, std::uint32_t frameNo) {
    const std::uint8_t* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        Connection* connection = Find(id);
        if (connection == nullptr || EndKnown(*connection)) {
            return;
        }
        if (connection->bControlSent) {
            // The transport still holds the record: a shown waits for the
            // next chance, an answer for the next offer.
            if (kind == kRectKindShown) {
                connection->bShownOwed = true;
                connection->dwShownOwed = frameNo;
            }
            return;
        }
        WriteRectControl(kind, frameNo, connection->control.data());
        if (kind == kRectKindAnswer && !m_bShareClipboard.load()) {
            connection->control[kAnswerClipShare] = 1;
        }
        connection->bControlSent = true;
        connection->bShownOwed = false;
        if (kind == kRectKindAnswer) {
            connection->bRectAnswered = true;
        }
        record = connection->control.data();
    }
    // The record stays where it is until its RCE_SENT or RCE_CLOSED, and the
    // entry stays until the UI thread handles the end.
    const int rc = RCSend(id, record, static_cast<std::int32_t>(kInputEventSize));
    if (rc == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_liveLock);
    if (Connection* connection = Find(id)) {
        connection->bControlSent = false;
        if (kind == kRectKindAnswer) {
            connection->bRectAnswered = false;  // the next offer is answered
        } else {
            // An input event is on its way: ForwardInput sends it after.
            connection->bShownOwed = true;
            connection->dwShownOwed = frameNo;
        }
    }
}

void CLiveLink::SetShareClipboard(bool on) {
    if (m_bShareClipboard.exchange(on) == on) {
        return;
    }
    std::vector<std::uint8_t> record(kClipRecordHeaderSize);
    WriteClipShareRecord(on, record.data());
    (void)SendClipRecord(std::move(record));
}

bool CLiveLink::SendClipboardText(const std::string& text) {
    if (!m_bShareClipboard.load() || !IsSendableClipText(text)) {
        return false;
    }
    return SendClipRecord(WriteClipRecord(text));
}

bool CLiveLink::SendClipRecord(std::vector<std::uint8_t> record) {
    const std::uint32_t id = m_dwCurrent.load();
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        const Connection* connection = Find(id);
        if (connection == nullptr || connection->state != ConnectionState::kCurrent ||
            !connection->bRectAnswered || EndKnown(*connection)) {
            return false;
        }
    }
    // A record whose wait ended by the bound still belongs to the transport.
    if (m_clipGate.IsHeld(m_clipRecord.data())) {
        return false;
    }
    m_clipRecord = std::move(record);
    const CSendGate::Outcome sent = m_clipGate.SendAndWait(
        id, m_clipRecord.data(), static_cast<std::int32_t>(m_clipRecord.size()),
        m_options.dwInputWaitLimitMs);
    // A "shown" that could not go out meanwhile goes out now.
    std::uint32_t owed = 0;
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        if (Connection* connection = Find(id);
            connection != nullptr && connection->bShownOwed && !connection->bControlSent) {
            owed = connection->dwShownOwed;
            send = true;
        }
    }
    if (send) {
        SendRectControl(id, kRectKindShown, owed);
    }
    return sent == CSendGate::Outcome::kSent;
}

void CLiveLink::OnControlSent(std::uint32_t id, const void* data) {
    std::lock_guard<std::mutex> lock(m_liveLock);
    if (Connection* connection = Find(id);
        connection != nullptr && data == connection->control.data()) {
        connection->bControlSent = false;
    }
}

bool CLiveLink::ForwardInput(std::uint32_t m, std::uint32_t w, std::uint32_t l) {
    const bool result = m_input.ForwardInput(m, w, l);
    const std::uint32_t id = m_dwCurrent.load();
    std::uint32_t owed = 0;
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        if (Connection* connection = Find(id);
            connection != nullptr && connection->bShownOwed && !connection->bControlSent) {
            owed = connection->dwShownOwed;
            send = true;
        }
    }
    if (send) {
        SendRectControl(id, kRectKindShown, owed);
    }
    return result;
}

void CLiveLink::OnClosed(std::uint32_t id) {
    m_input.OnClosed(id);
    EndCause cause = EndCause::kTheirs;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        const bool current = id == m_dwCurrent.load();
        if (Connection* connection = Find(id)) {
            cause = EndSeen(*connection, current);
        }
        if (current) {
            SetStatus(LinkStatus{LinkState::kClosing, id, cause});
        }
    }
    if (m_callbacks.pfnConnectionEnded != nullptr) {
        m_callbacks.pfnConnectionEnded(m_callbacks.pUser, id, cause);
    }
}

// ---------------------------------------------------------------------------
// UI thread

bool CLiveLink::Listen() {
    m_bRetryAllowed.store(true);
    return ListenNow();
}

bool CLiveLink::ListenNow() {
    int result = RC_OK;
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        if (CRCPort* open = m_pPort.exchange(nullptr)) {
            RCClosePort(open);
        }
        CRCPort* port = nullptr;
        const char* address =
            m_options.strBindAddress.empty() ? nullptr : m_options.strBindAddress.c_str();
        result = RCOpenPort(&port, address, m_options.nListenPort, &CLiveLink::OnAccept, this,
                            &CLiveLink::OnEvent, this);
        m_meter.SetListenResult(result);
        if (result == RC_OK) {
            m_pPort.store(port);
            // Under the port lock, so that a later Listen's state follows.
            SetStatus(LinkStatus{LinkState::kListening, 0, EndCause::kOurs});
            return true;
        }
    }
    if (m_bRetryAllowed.load() && GetStatus().state != LinkState::kConnected) {
        m_retry.Arm();
    }
    if (m_callbacks.pfnListenFailed != nullptr) {
        m_callbacks.pfnListenFailed(m_callbacks.pUser, result);
    }
    return false;
}

void CLiveLink::OnRetryListen(void* user) {
    auto* self = static_cast<CLiveLink*>(user);
    if (self->IsListening() || self->GetStatus().state == LinkState::kConnected) {
        self->m_retry.Disarm();
        return;
    }
    self->ListenNow();
}

void CLiveLink::StopListening() {
    std::lock_guard<std::mutex> lock(m_portLock);
    if (CRCPort* open = m_pPort.exchange(nullptr)) {
        RCClosePort(open);
    }
}

void CLiveLink::SetBindAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_portLock);
    m_options.strBindAddress = address;
}

void CLiveLink::CloseOwn(std::uint32_t id) {
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        if (Connection* connection = Find(id)) {
            // Also when its end is on its way already: that notification is
            // then not another end to handle.
            EndOurs(*connection);
        }
    }
    RCCloseConnection(id);
}

void CLiveLink::Disconnect() {
    {
        // The user's end: no device is waited for any more.
        std::lock_guard<std::mutex> lock(m_liveLock);
        m_bWaitingForDevice = false;
        m_device = Device{};
        SetDeviceName(std::string());
    }
    // 1. The current connection.
    const std::uint32_t current = m_dwCurrent.load();
    LinkStatus closing = GetStatus();
    if (closing.state != LinkState::kClosing) {
        closing = LinkStatus{LinkState::kClosing, current, EndCause::kOurs};
    }
    if (current != 0) {
        CloseOwn(current);
        // A pending connection that took over meanwhile stays current.
        std::uint32_t closed = current;
        if (m_dwCurrent.compare_exchange_strong(closed, 0)) {
            m_input.SetConnection(0);
        }
    }
    if (m_dwCurrent.load() != 0) {
        return;  // the new current connection carries on
    }
    // 2.-3.
    m_intake.FreeFrameBuffers();
    m_dwDecoded.store(0);
    SetStatus(closing);
    // 4.-5.
    if (m_callbacks.pfnLeaveView != nullptr) {
        m_callbacks.pfnLeaveView(m_callbacks.pUser);
    }
    m_intake.DiscardReceivedImage();
    if (m_callbacks.pfnPictureDiscarded != nullptr) {
        m_callbacks.pfnPictureDiscarded(m_callbacks.pUser);
    }
    // 6.
    if (IsListening()) {
        SetStatus(LinkStatus{LinkState::kListening, 0, EndCause::kOurs});
    } else if (!Listen()) {
        SetStatus(LinkStatus{LinkState::kNotListening, 0, EndCause::kOurs});
    }
    // A connection that waited is alone now: the newest becomes current.
    std::lock_guard<std::mutex> lock(m_liveLock);
    if (!HasLiveCurrent()) {
        for (auto it = m_live.rbegin(); it != m_live.rend(); ++it) {
            if (!HasEnded(*it) && it->state != ConnectionState::kHeld) {
                MakeCurrent(*it);
                break;
            }
        }
    }
}

bool CLiveLink::EndHandled(std::list<Connection>::iterator found) {
    const bool disconnect = found->cause != EndCause::kOurs &&
                            found->state == ConnectionState::kEndedWhileCurrent &&
                            m_dwCurrent.load() == found->id;
    if (found->bAccepted) {
        m_live.erase(found);
    } else {
        found->state = ConnectionState::kHandled;
    }
    return disconnect;
}

void CLiveLink::OnConnectionEnded(std::uint32_t id) {
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        const auto found = std::find_if(m_live.begin(), m_live.end(),
                                        [id](const Connection& c) { return c.id == id; });
        if (found == m_live.end() || found->state == ConnectionState::kHandled) {
            return;  // handled already
        }
        const EndCause cause = found->cause;
        if (!EndHandled(found)) {
            return;  // its end was its own
        }
        if (m_options.bWaitForDevice && m_device.dwConnection == id) {
            // Not the user's end: the same device is waited for.
            std::uint32_t ended = id;
            if (m_dwCurrent.compare_exchange_strong(ended, 0)) {
                m_input.SetConnection(0);
            }
            m_bWaitingForDevice = true;
            SetStatus(LinkStatus{LinkState::kWaitingForDevice, id, cause});
        }
    }
    if (GetStatus().state != LinkState::kWaitingForDevice) {
        Disconnect();
        return;
    }
    if (!IsListening()) {
        Listen();
        // The state stays WaitingForDevice; a Listen that opens reports
        // Listening, which the wait overrides.
        std::lock_guard<std::mutex> lock(m_liveLock);
        if (m_bWaitingForDevice) {
            SetStatus(LinkStatus{LinkState::kWaitingForDevice, id, EndCause::kTheirs});
        }
    }
    // A connection that came meanwhile and waits: it is the device or not at
    // its first valid screen message (TakeOver), as every later one.
}

void CLiveLink::CloseAll() {
    // The retry first: its thread must not open the listener again.
    m_bRetryAllowed.store(false);
    m_retry.Stop();
    StopListening();
    StopExpiry();
    // Every entry, also one whose end has come: its service thread may still
    // be reporting that end (pfnConnectionEnded), and the link may be gone
    // once this returns. RCCloseConnection waits for the thread; for one that
    // has gone already it returns at once.
    std::vector<std::uint32_t> open;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        for (Connection& connection : m_live) {
            open.push_back(connection.id);
            EndOurs(connection);
        }
    }
    // Held ones waiting for an answer stop waiting.
    m_heldChanged.notify_all();
    for (std::uint32_t id : open) {
        RCCloseConnection(id);
    }
    std::lock_guard<std::mutex> lock(m_liveLock);
    m_live.clear();
    m_dwCurrent.store(0);
    m_input.SetConnection(0);
    m_bWaitingForDevice = false;
    m_device = Device{};
    SetDeviceName(std::string());
}
