// The listening side: listening endpoints (CRCPort), the list of all ports,
// the table of listening ports and the one accept thread that serves them.
// Internal to the transport library.
//
// Locks and threads: the port-list lock guards the list of ports and its
// count; the table lock guards the listener table and the listening sockets.
// The accept thread holds the table lock for a whole pass (its wait of up to
// 1 s, the accepts and both accept callback calls); RCOpenPort and RCClosePort
// wake it before they take the table lock, so they wait only for the rest of a
// pass. Lock order: table lock, then registry lock; port-list lock, then
// joining the accept thread (which never takes the port-list lock).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "transport/Socket.h"
#include "transport/Transport.h"

inline constexpr int kMaxListeners = 100;  // slots of the listener table

class CRCPort {
public:
    int m_socket = kInvalidSocket;  // listening socket; guarded by the table lock once listed
    char m_szBindAddress[16] = {};  // dotted text, empty for any address
    std::uint16_t m_wPort = 0;
    RCAcceptProc m_pfnAccept = nullptr;
    void* m_pAcceptUser = nullptr;
    RCEventProc m_pfnEvent = nullptr;
    void* m_pEventUser = nullptr;
    bool m_bClosing = false;  // guarded by the port-list lock: an RCClosePort has claimed it
};

class CListenerState {
public:
    // RCStartup: an empty table.
    void Init();

    // RCCleanup: blocks until the application has closed every port.
    void WaitUntilNoPorts();

    // RCOpenPort after the checks every operation makes (started, handle not
    // null, port 1..65535). *handle is set to nullptr first.
    int OpenPort(CRCPort** handle, const char* bindAddress, int port, RCAcceptProc acceptProc,
                 void* acceptUser, RCEventProc eventProc, void* eventUser);

    // RCClosePort after the started check.
    int ClosePort(CRCPort* handle);

private:
    class CTableLock;

    bool AddPort(CRCPort* port);      // construction: list, count, accept thread
    void DestroyPort(CRCPort* port);  // count, last port stops the accept thread; unlist, free
    static int Listen(CRCPort& port);
    void ResumeAcceptThread();
    void WakeAcceptThread();
    void AcceptThread();
    void AcceptOne(CRCPort& port);

    // Port list.
    std::mutex m_portListLock;
    std::condition_variable m_portsChanged;
    std::list<CRCPort*> m_ports;
    int m_nPorts = 0;

    // Listener table, dense from 0 to m_nTop.
    std::mutex m_tableLock;
    std::array<CRCPort*, kMaxListeners> m_table{};
    int m_nTop = -1;
    std::atomic<int> m_nTableWaiters{0};  // threads about to take the table lock

    // Accept thread; it and its wake pipe exist while at least one port does.
    // Created "suspended" (waiting for m_bResumed) with the first port.
    std::thread m_acceptThread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_resumeLock;
    std::condition_variable m_resumed;
    bool m_bResumed = false;
    int m_wakeRead = kInvalidSocket;
    int m_wakeWrite = kInvalidSocket;
};
