// The transport library: length-prefixed messages over TCP, one service thread
// per connection, one accept thread for all listening ports.
//
// Every operation returns an integer result code (0 = success) and throws
// nothing. Codes 1..17 are the library's own (ResultCodes.h); any other value
// is a socket-layer error reported as 10000 + errno (SocketError.h).
//
// Wire format of one message, in both directions, back to back:
//
//   offset  size  field
//   0       4     N, unsigned 32-bit body length, least significant byte first
//   4       N     body (opaque to this layer)
#pragma once

#include <cstdint>

#include "transport/ResultCodes.h"

// Event codes delivered to an RCEventProc, always on the connection's own
// service thread. RCE_CONNECTED comes first and RCE_CLOSED last, each once.
inline constexpr std::uint32_t RCE_RECEIVED = 1;   // data = body (owned by the library, valid
                                                   // only during the callback), length = N
inline constexpr std::uint32_t RCE_SENT = 2;       // data, length = those given to RCSend
inline constexpr std::uint32_t RCE_CLOSED = 3;     // data = nullptr, length = 0
inline constexpr std::uint32_t RCE_CONNECTED = 4;  // data = nullptr, length = 0

// Largest body the library accepts from a peer (a connection made by
// RCConnect may set a lower limit, RCConnectOptions). A longer length prefix
// ends the connection (RCE_CLOSED) without allocating; so does a zero prefix.
inline constexpr std::uint32_t kMaxMessageSize = 64u * 1024u * 1024u;

class CRCPort;  // a listening endpoint; the handle the application holds

// Connection event callback. The return value is ignored. A callback should
// return promptly: while it runs its connection neither sends nor receives.
// RCCloseConnection for its own connection only asks for the end (it cannot
// wait for the thread that runs the callback).
using RCEventProc = int (*)(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                            std::int32_t length);

// Accept callback, called on the accept thread twice per accepted socket:
// first with id 0 before a connection exists (nonzero refuses the socket),
// then with the new connection's id (result ignored). It must not open or
// close ports.
using RCAcceptProc = int (*)(CRCPort* port, std::uint32_t id, void* user);

// Starts the library. A call while started returns 0 and does nothing.
// RC_ERR_NO_SOCKET when no socket can be created.
int RCStartup();

// Stops the library; blocks until every port and connection is gone. Must not
// be called from a service thread. Returns 0.
int RCCleanup();

// Opens a listening port. bindAddress may be null or empty (any address),
// otherwise dotted IPv4 text of at most 15 characters (anything else, and
// 255.255.255.255, gives RC_ERR_BAD_ADDRESS). port: 1..65535. On success
// *handle holds the port and accepted connections deliver their events to
// eventProc with eventUser; on failure *handle is null. A port already in use
// gives the socket layer's address-in-use code; a 101st listening port
// RC_ERR_TABLE_FULL. May wait for the rest of the accept thread's current pass.
int RCOpenPort(CRCPort** handle, const char* bindAddress, int port, RCAcceptProc acceptProc,
               void* acceptUser, RCEventProc eventProc, void* eventUser);

// Stops listening and destroys the port; connections accepted on it go on.
// RC_ERR_NO_SUCH_PORT for a handle that is not open (also a second close).
int RCClosePort(CRCPort* handle);

// Optional settings of a connection made by RCConnect.
struct RCConnectOptions {
    // Largest body accepted from the peer, 1..kMaxMessageSize (another value
    // gives RC_ERR_BAD_ARGUMENT). A longer length prefix ends the connection
    // (RCE_CLOSED) without allocating.
    std::uint32_t dwMaxReceive = kMaxMessageSize;
    // Asked on the calling thread about every 10 ms while the attempt waits
    // for the peer (with pGiveUpUser); true gives the attempt up, which then
    // fails with RC_ERR_CONNECT_TIMEOUT. Null: only the time-out ends it. It
    // must not call into the library.
    bool (*pfnGiveUp)(void* user) = nullptr;
    void* pGiveUpUser = nullptr;
};

// Connects to host:port (dotted IPv4 text or a host name of at most 15
// characters; a longer one gives RC_ERR_BAD_ARGUMENT). Text that passes
// RCIsDottedAddress is converted directly, anything else is looked up by name
// (IPv4; no result: RC_ERR_BAD_ADDRESS). Blocks the caller for the attempt:
// the name lookup, then at most timeoutMs for the peer to answer (0: until
// the platform's own connect time-out), after which it fails with
// RC_ERR_CONNECT_TIMEOUT; options (null: the defaults above) may give it up
// earlier. The connection's socket is blocking once connected. On success *id
// holds the new connection, whose service thread is running and delivers
// RCE_CONNECTED first (possibly before RCConnect returns). On failure *id is
// 0, nothing stays registered and no event is delivered: a refused attempt
// gives the socket layer's connection-refused code, an unreachable network
// its own socket-layer code, a service thread that cannot be started
// RC_ERR_NO_MEMORY.
int RCConnect(std::uint32_t* id, const char* host, int port, RCEventProc eventProc, void* user,
              std::uint32_t timeoutMs, const RCConnectOptions* options = nullptr);

// Queues one message of length bytes (1..2147483647; null data or another
// length gives RC_ERR_BAD_ARGUMENT). Returns at once; the buffer belongs to
// the caller and must stay unchanged until RCE_SENT or RCE_CLOSED. At most one
// request may be outstanding per connection (RC_ERR_SEND_BUSY otherwise, also
// from inside the RCE_SENT callback). RC_ERR_NOT_CONNECTED once RCE_CLOSED has
// been delivered, RC_ERR_NO_SUCH_CONNECTION once the id is unregistered.
// A peer should not be sent more than kMaxMessageSize bytes: a receiver of
// this library closes the connection on a longer message.
int RCSend(std::uint32_t id, const void* data, std::int32_t length);

// Asks connection id to end and returns after its service thread has ended
// (RCE_CLOSED delivered, id unregistered, socket closed). Safe from any thread,
// also while a send is in progress. Returns RC_ERR_NOT_STARTED when the
// library is not started, else 0 (also for an id that is not registered).
// Called from the connection's own event callback it cannot wait for the
// thread running that callback: it only asks for the end and returns 0.
int RCCloseConnection(std::uint32_t id);

// Limits of what peers may hold while a body is on its way, for every
// connection of the process: the total of bodies being received (each counted
// in full from its length prefix; a prefix whose body does not fit ends its
// connection; default kDefaultReceiveBudget, room for one largest message
// and a half more) and how long a body may go without receiving a
// byte (then its connection ends; default kDefaultBodyStallMs). 0 keeps a
// value as it is. Any time, from any thread; applies to later prefixes and
// waits. Returns 0.
inline constexpr std::uint64_t kDefaultReceiveBudget = 96ull * 1024 * 1024;
inline constexpr std::uint32_t kDefaultBodyStallMs = 10000;
int RCSetReceiveLimits(std::uint64_t totalBodyBytes, std::uint32_t bodyStallMs);

// Accepted and connected sockets send TCP keep-alive probes after 10 s of
// silence, every 5 s, and end the connection after 3 unanswered ones: a peer
// that vanished without closing is noticed within about 25 s.

// The dotted IPv4 address connection id's peer connects from (accepted
// connections; empty text for one made by RCConnect), NUL-terminated in
// *address. Safe from any thread, also from the accept callback's second
// call. RC_OK, RC_ERR_NOT_STARTED or RC_ERR_NO_SUCH_CONNECTION.
int RCGetPeerAddress(std::uint32_t id, char (*address)[16]);

// Whether the dotted IPv4 test of RCConnect holds for text: four decimal
// parts of value 0..255 separated by exactly three full stops, none empty.
bool RCIsDottedAddress(const char* text);
