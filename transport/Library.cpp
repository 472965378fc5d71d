/*
 * Starts and stops the transport as a whole and sets its receive limits. Start and cleanup run
 * under one lock, so a start during a cleanup waits until that cleanup is over.
 */
#include "transport/Library.h"

#include <sys/socket.h>

#include "transport/Socket.h"
#include "transport/Transport.h"

CTransportLibrary& TransportLibrary() {
    static CTransportLibrary* const library = new CTransportLibrary;
    return *library;
}

int RCStartup() {
    CTransportLibrary& library = TransportLibrary();
    std::lock_guard<std::mutex> lock(library.startLock);
    if (library.bStarted) {
        return RC_OK;
    }
    // POSIX sockets need no start-up; the test socket shows they are usable.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe == kInvalidSocket) {
        return RC_ERR_NO_SOCKET;
    }
    CloseSocket(probe);
    library.listener.Init();
    library.bStarted = true;
    return RC_OK;
}

int RCSetReceiveLimits(std::uint64_t totalBodyBytes, std::uint32_t bodyStallMs) {
    CTransportLibrary& library = TransportLibrary();
    // Zero leaves a limit as it is.
    if (totalBodyBytes != 0) {
        library.receiveBudget.SetLimit(totalBodyBytes);
    }
    if (bodyStallMs != 0) {
        library.dwBodyStallMs.store(bodyStallMs);
    }
    return RC_OK;
}

int RCCleanup() {
    CTransportLibrary& library = TransportLibrary();
    std::lock_guard<std::mutex> lock(library.startLock);
    if (!library.bStarted) {
        return RC_OK;
    }
    // bStarted stays true through both waits: RCClosePort refuses to work once it is false, and
    // the ports could then no longer be closed. Ports go first, as their accept thread can still
    // add connections.
    library.listener.WaitUntilNoPorts();
    library.registry.WaitUntilEmpty();
    library.bStarted = false;
    return RC_OK;
}
