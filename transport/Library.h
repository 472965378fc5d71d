// The library-wide state, one instance per process: the started flag, the
// connection registry and the listening side. Internal to the transport.
//
// The instance is created on first use and never destroyed, so a service
// thread finishing its last act while the process ends never meets a
// destroyed lock.
#pragma once

#include <atomic>
#include <mutex>

#include "transport/Port.h"
#include "transport/ReceiveBudget.h"
#include "transport/Registry.h"

struct CTransportLibrary {
    std::atomic<bool> bStarted{false};
    std::mutex startLock;  // serialises RCStartup and RCCleanup
    CConnectionRegistry registry;
    CListenerState listener;
    // Bodies being received, over all connections (RCSetReceiveLimits).
    CReceiveBudget receiveBudget;
    // A body that receives no byte for this long ends its connection.
    std::atomic<std::uint32_t> dwBodyStallMs{kDefaultBodyStallMs};
};

CTransportLibrary& TransportLibrary();

inline bool TransportStarted() {
    return TransportLibrary().bStarted.load();
}
