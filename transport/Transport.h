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

// Largest body the library accepts from a peer. A longer length prefix ends
// the connection (RCE_CLOSED) without allocating; so does a zero prefix.
inline constexpr std::uint32_t kMaxMessageSize = 64u * 1024u * 1024u;

class CRCPort;  // a listening endpoint; the handle the application holds

// Connection event callback. The return value is ignored. A callback must not
// call RCCloseConnection for its own connection, and should return promptly:
// while it runs its connection neither sends nor receives.
using RCEventProc = int (*)(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                            std::int32_t length);

// Accept callback, called on the accept thread twice per accepted socket:
// first with id 0 before a connection exists (nonzero refuses the socket),
// then with the new connection's id (result ignored). It must not open or
// close ports.
using RCAcceptProc = int (*)(CRCPort* port, std::uint32_t id, void* user);

// Starts the library. A call while started returns 0 and does nothing.
int RCStartup();

// Stops the library; blocks until every port and connection is gone. Must not
// be called from a service thread. Returns 0.
int RCCleanup();

// Opens a listening port. bindAddress may be null or empty (any address),
// otherwise dotted IPv4 text of at most 15 characters. port: 1..65535.
// On success *port holds the handle and accepted connections deliver their
// events to eventProc with eventUser.
int RCOpenPort(CRCPort** handle, const char* bindAddress, int port, RCAcceptProc acceptProc,
               void* acceptUser, RCEventProc eventProc, void* eventUser);

// Stops listening and destroys the port; connections accepted on it go on.
int RCClosePort(CRCPort* handle);

// Connects to host:port (dotted IPv4 text or a host name of at most 15
// characters) with a blocking socket. Blocks the caller for the attempt. On
// success *id holds the new connection, whose service thread is running; on
// failure *id is 0, nothing stays registered and no event is delivered.
int RCConnect(std::uint32_t* id, const char* host, int port, RCEventProc eventProc, void* user,
              std::uint32_t timeoutMs);

// Queues one message of length bytes (1..2147483647). Returns at once; the
// buffer belongs to the caller and must stay unchanged until RCE_SENT or
// RCE_CLOSED. At most one request may be outstanding per connection
// (RC_ERR_SEND_BUSY otherwise, also from inside the RCE_SENT callback).
int RCSend(std::uint32_t id, const void* data, std::int32_t length);

// Asks connection id to end and returns after its service thread has ended
// (RCE_CLOSED delivered, id unregistered). Returns RC_ERR_NOT_STARTED when the
// library is not started, else 0 (also for an id that is not registered).
int RCCloseConnection(std::uint32_t id);

// Whether the dotted IPv4 test of RCConnect holds for text: four decimal
// parts of value 0..255 separated by exactly three full stops, none empty.
bool RCIsDottedAddress(const char* text);
