// The connection object and its service thread. Internal to the transport
// library; applications know a connection only by its id.
//
// Life of a connection: created and registered by the accept thread or by
// RCConnect, which set the socket and start the service thread; the service
// thread delivers RCE_CONNECTED, then sends and receives until the closing flag
// is set (by RCCloseConnection, the peer's close, a framing violation, a send or
// poll failure), delivers RCE_CLOSED exactly once and destroys the connection
// as its last act. No event follows RCE_CLOSED.
//
// Threads and locks: m_lock guards the socket, the connected and closing flags
// and the send request. Other threads touch the object only while holding its
// busy mark in the registry, which keeps it from being destroyed under them.
// No lock is held while an event callback runs. The socket is shut down by
// RCCloseConnection, never closed: only the service thread closes it, after it
// has left its loop, so no thread ever waits on a closed descriptor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "transport/FrameReceiver.h"
#include "transport/Socket.h"
#include "transport/Transport.h"

// Largest piece of a body handed to one send call.
inline constexpr std::size_t kMaxSendPiece = 524288;

class CRCConnect {
public:
    // Allocates a connection and registers it under a fresh id, with its
    // send-pending event (m_hSendEvent stays invalid when that cannot be
    // created: the creator checks). maxReceive: the largest body accepted
    // from the peer (1..kMaxMessageSize). Returns nullptr when out of memory;
    // nothing stays registered then.
    static CRCConnect* Create(RCEventProc eventProc, void* user,
                              std::uint32_t maxReceive = kMaxMessageSize);

    // Gives the connection its connected socket; m_lock held. nonBlocking
    // chooses the socket's mode (accepted sockets: non-blocking; RCConnect's:
    // blocking, as connect left it); everything else runs the same code for
    // both. Sets connected. False when the mode cannot be set: the socket is
    // not taken then.
    bool AttachSocket(int sock, bool nonBlocking);

    // Starts the service thread of a connection whose socket is attached; the
    // caller holds no lock of it or holds m_lock (the thread waits). RC_OK, or
    // RC_ERR_NO_MEMORY when no thread can be created (the caller destroys the
    // connection then; no event has been delivered).
    int StartService();

    // Destroys a connection: waits for its busy mark, unregisters it, shuts the
    // socket down and closes it, frees everything. Called by the service thread
    // as its last act, or by the creator when the service thread never started
    // (then without any event).
    static void Destroy(CRCConnect* conn);

    std::uint32_t m_dwId;  // set once at creation, before the connection is handed out
    std::mutex m_lock;
    std::uint32_t m_dwTimeout = 0;  // RCConnect's time-out argument: bounds its attempt

    // Guarded by m_lock.
    bool m_bConnected = false;
    int m_socket = kInvalidSocket;
    bool m_bNonBlocking = false;    // the socket's mode, see AttachSocket
    char m_szHost[16] = {};         // RCConnect: the dotted address used; empty when accepted
    char m_szPeerAddress[16] = {};  // accepted: the peer's dotted IPv4 address
    std::uint16_t m_wPort = 0;      // RCConnect: the peer's port; 0 when accepted
    std::thread::id m_serviceThread;

    // The send-pending event: m_bSendPending is the state, the eventfd wakes
    // the service thread from its 10 ms wait when a request or a close request
    // arrives.
    bool m_bSendPending = false;
    int m_hSendEvent = kInvalidSocket;

    // The send request; written under m_lock by RCSend while no request is
    // pending, then used by the service thread alone until it clears the
    // pending state under m_lock.
    const std::uint8_t* m_pSendData = nullptr;
    std::int32_t m_nSendLength = 0;
    std::uint8_t m_sendPrefix[4] = {};  // m_nSendLength, least significant byte first
    std::size_t m_nSent = 0;            // bytes of the current phase (prefix or body) sent
    bool m_bPrefixSent = false;

    // Set under m_lock; read by the service thread's loop without it.
    std::atomic<bool> m_bClosing{false};

    // Wakes the service thread from its wait; m_lock held.
    void SignalSendEvent();

private:
    CRCConnect(std::uint32_t id, RCEventProc eventProc, void* user, std::uint32_t maxReceive);
    ~CRCConnect();

    static void ServiceThread(CRCConnect* conn);
    void ServiceLoop();
    void SendStep(int sock);
    // more: further bytes follow at once (MSG_MORE).
    bool SendSome(int sock, const std::uint8_t* data, std::size_t size, bool more = false);
    void ReceiveStep(int sock);
    void Deliver(std::uint32_t event, const void* data, std::int32_t length);
    void DeliverClosed();
    void MarkClosing();
    // Whether the body being received has gone without a byte for longer
    // than the library's stall limit (service thread).
    bool BodyStalled();

    const RCEventProc m_pfnEvent;
    void* const m_pUser;

    // Service thread only.
    bool m_bWritable = true;
    bool m_bClosedDelivered = false;
    CFrameReceiver m_receiver;
    bool m_bTimingBody = false;
    std::uint32_t m_nTimedReceived = 0;
    std::chrono::steady_clock::time_point m_bodyProgress;
};

// Copies the peer fields of connection id: the host text (NUL-terminated; the
// dotted address RCConnect used, empty for an accepted connection) and the
// port (0 for an accepted connection). Either pointer may be null. For
// diagnostics and tests. RC_OK, RC_ERR_NOT_STARTED or RC_ERR_NO_SUCH_CONNECTION.
int RCGetPeer(std::uint32_t id, char (*host)[16], int* port);
