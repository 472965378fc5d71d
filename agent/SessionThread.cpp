#include "agent/SessionThread.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "agent/AddressText.h"
#include "agent/HostLookup.h"
#include "core/TickCount.h"
#include "platform/device/DeviceInput.h"
#include "session/ClipMessage.h"
#include "session/FrameSource.h"
#include "session/RectMessage.h"
#include "stream/capture/InputInjection.h"
#include "transport/Transport.h"

namespace {

// The longest the loop waits for a change (or sleeps for its pacing) before it
// looks at StopRequested again.
constexpr std::uint32_t kWaitSliceMs = 50;

}  // namespace

CSessionThread::CSessionThread(CFrameSource& source, IDeviceInput& input, int viewerPort,
                               std::uint32_t frameIntervalMs, SessionRetry retry)
    : m_source(source),
      m_input(input),
      m_nViewerPort(viewerPort),
      m_nFrameIntervalMs(frameIntervalMs),
      m_retry(retry) {}

CSessionThread::~CSessionThread() {
    Stop();
}

void CSessionThread::StartRun(const SessionParams& params) {
    if (IsStarted()) {
        Stop();
    }
    m_params = params;
    Start();
}

void CSessionThread::EndRun() {
    Stop();
}

void CSessionThread::Report(std::uint32_t code, std::int32_t value) const {
    if (m_params.pfnStatus != nullptr) {
        m_params.pfnStatus(m_params.pStatusUser, m_params.uStatusMessage, code, value);
    }
}

bool CSessionThread::ChooseHost(char* host, std::size_t size) const {
    std::string text;
    if (m_params.nConnectionMode == kModeSyncLink) {
        std::uint8_t address[4];
        if (!ResolveHostIPv4(kSyncLinkHost, address)) {
            return false;
        }
        text = FormatDottedAddress(address);
    } else {
        text = NarrowAddress(m_params.szAddress, kSessionAddressChars, kSessionAddressChars + 1);
    }
    if (text.size() >= size) {
        return false;
    }
    std::memcpy(host, text.c_str(), text.size() + 1);
    return true;
}

bool CSessionThread::StopCheck(void* user) {
    return static_cast<CSessionThread*>(user)->ConnectionOver();
}

void CSessionThread::Run() {
    std::uint32_t delay = m_retry.nFirstDelayMs;
    while (!StopRequested()) {
        // Looked up at every attempt: a link that was not up before may be now.
        char host[kSessionAddressChars + 1];
        const bool connected = ChooseHost(host, sizeof host) && RunConnection(host);
        if (!m_retry.bEnabled || StopRequested()) {
            return;
        }
        if (connected) {
            delay = m_retry.nFirstDelayMs;
        }
        Report(kStatusWaiting, static_cast<std::int32_t>(delay));
        if (WaitForStopRequest(delay)) {
            return;
        }
        delay = delay >= m_retry.nMaxDelayMs / 2 ? m_retry.nMaxDelayMs : delay * 2;
    }
}

bool CSessionThread::RunConnection(const char* host) {
    m_bConnectionEnded.store(false);
    m_bRectAnswered.store(false);
    m_bClipShared.store(false);
    m_dwShown.store(0);
    // Ending the run also ends an attempt still under way.
    RCConnectOptions options;
    options.dwMaxReceive = kAgentReceiveLimit;
    options.pfnGiveUp = [](void* user) {
        return static_cast<CSessionThread*>(user)->StopRequested();
    };
    options.pGiveUpUser = this;
    std::uint32_t id = 0;
    const int result = RCConnect(&id, host, m_nViewerPort, &CSessionThread::EventProc, this,
                                 kConnectTimeoutMs, &options);
    if (id == 0) {
        // A run its owner ended is no failure to report.
        if (!StopRequested()) {
            Report(kStatusConnectFailed, result);
        }
        return false;
    }

    // Every connection is offered the rectangle stream afresh.
    m_source.SetRectMessages(false);
    m_source.SetRectOffer(m_bRectOffer);
    (void)m_source.StartCapture();

    // The start of the last cycle that sent a message; the next capture
    // starts no sooner than one interval after it.
    std::uint32_t lastSent = 0;
    std::uint32_t lastSentNo = 0;
    std::uint32_t sentAt = 0;
    bool sentBefore = false;
    while (!ConnectionOver()) {
        const bool rects = m_bRectOffer && m_bRectAnswered.load();
        if (rects && !m_source.RectMessages()) {
            m_source.SetRectMessages(true);
        }
        if (rects && !SendClipboard(id)) {
            break;
        }
        if (sentBefore) {
            const std::uint32_t interval = rects ? RectFrameIntervalMs() : m_nFrameIntervalMs;
            const std::uint32_t elapsed = TickCount() - lastSent;
            if (elapsed < interval) {
                const std::uint32_t rest = interval - elapsed;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(rest < kWaitSliceMs ? rest : kWaitSliceMs));
                continue;
            }
            // One frame on its way at a time: the next is captured when
            // the viewer has shown the last one, so a slow link gets fewer,
            // fresher frames instead of a queue.
            if (rects && m_dwShown.load() != lastSentNo && TickCount() - sentAt < kShownWaitMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
        }
        // Changes wait here (a back end that knows the screen's damage
        // blocks until there is some), so a change after a quiet screen is
        // captured at once.
        if (!m_source.WaitForChange(kWaitSliceMs)) {
            continue;
        }
        const std::uint32_t t0 = TickCount();
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        if (m_source.NextFrame(&message, &length)) {
            const CSendGate::Outcome sent =
                m_sendGate.SendAndWait(id, message, length, CSendGate::kNoLimit, nullptr,
                                       &CSessionThread::StopCheck, this);
            if (sent != CSendGate::Outcome::kSent) {
                break;
            }
            lastSent = t0;
            sentAt = TickCount();
            lastSentNo = m_source.LastFrameNo();
            sentBefore = true;
        }
    }

    // A message still held by the transport lives in the source's buffers:
    // the connection must be gone before they are released.
    if (m_sendGate.IsOutstanding(id) && m_bConnected.load()) {
        (void)RCCloseConnection(id);
        m_source.StopCapture();
    } else {
        m_source.StopCapture();
        (void)RCCloseConnection(id);
    }
    return true;
}

static_assert(kClipRecordLimit <= kAgentReceiveLimit);

bool CSessionThread::SendClipboard(std::uint32_t id) {
    std::string text;
    if (m_pClipboard == nullptr || !m_pClipboard->TakeChanged(&text) || !m_bClipShared.load()) {
        // What was copied while the viewer does not share is forgotten.
        return true;
    }
    m_clipMessage = WriteClipMessage(text);
    if (m_clipMessage.empty()) {
        return true;
    }
    const CSendGate::Outcome sent = m_sendGate.SendAndWait(
        id, m_clipMessage.data(), static_cast<std::int32_t>(m_clipMessage.size()),
        CSendGate::kNoLimit, nullptr, &CSessionThread::StopCheck, this);
    return sent == CSendGate::Outcome::kSent;
}

int CSessionThread::EventProc(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                              std::int32_t length) {
    auto* self = static_cast<CSessionThread*>(user);
    switch (event) {
        case RCE_RECEIVED: {
            std::uint32_t kind = 0;
            std::uint32_t frameNo = 0;
            if (bool sharing = false; ParseClipShareRecord(data, length, &sharing)) {
                self->m_bClipShared.store(sharing && self->m_bRectAnswered.load());
                break;
            }
            if (std::string text; ParseClipRecord(data, length, &text)) {
                // Only a viewer that answered the offer, and shares, speaks
                // of its clipboard; an empty text only says nothing.
                if (self->m_bRectOffer && self->m_bRectAnswered.load() &&
                    self->m_bClipShared.load() && self->m_pClipboard != nullptr && !text.empty()) {
                    self->m_pClipboard->SetText(text);
                }
                break;
            }
            if (ParseRectControl(data, length, &kind, &frameNo)) {
                if (kind == kRectKindAnswer && self->m_bRectOffer) {
                    if (!self->m_bRectAnswered.load()) {
                        self->m_bClipShared.store(AnswerSharesClipboard(data, length));
                    }
                    self->m_bRectAnswered.store(true);
                }
                if (kind == kRectKindShown || kind == kRectKindAnswer) {
                    self->m_dwShown.store(frameNo);
                }
                break;
            }
            InjectInput(self->m_input, data, length);
            break;
        }
        case RCE_SENT:
            self->m_sendGate.OnSent(id, data);
            break;
        case RCE_CLOSED:
            // The last event of the connection: nothing it pressed stays down.
            self->m_input.ReleaseHeld();
            self->m_sendGate.OnClosed(id);
            self->m_bConnected.store(false);
            self->m_bConnectionEnded.store(true);
            break;
        case RCE_CONNECTED:
            self->m_bConnected.store(true);
            break;
        default:
            break;
    }
    self->Report(event, 0);
    return 0;
}
