// The registry of live connections: one entry per connection, in creation
// order, each with the connection's id and its busy mark. One lock guards the
// list, the id serial and the busy marks.
//
// The busy mark is how a thread other than a connection's service thread
// reaches the connection object: while it holds the mark the object cannot be
// destroyed (destruction takes the mark first and never gives it back). Code
// that holds a connection's own lock never calls into the registry.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

class CRCConnect;

class CConnectionRegistry {
public:
    // Draws an id (millisecond clock truncated to 32 bits plus the serial,
    // serial incremented; 0 and ids still in use are skipped) and appends an
    // entry for conn. Returns the id, or 0 when the entry cannot be allocated.
    std::uint32_t Register(CRCConnect* conn);

    // Takes the busy mark of id, waiting while another thread holds it.
    // Returns the connection, or nullptr when id is not registered (or is
    // removed while waiting).
    CRCConnect* TakeBusy(std::uint32_t id);

    // Gives back a busy mark taken with TakeBusy.
    void ReleaseBusy(std::uint32_t id);

    // Removes the entry of id, whose busy mark the caller holds. From now on
    // the id is not registered; waiters are woken.
    void Remove(std::uint32_t id);

    // Blocks until id is not registered.
    void WaitUntilRemoved(std::uint32_t id);

    // Blocks until no connection is registered.
    void WaitUntilEmpty();

private:
    struct Entry {
        std::uint32_t dwId;
        CRCConnect* pConnection;
        bool bBusy;
    };

    Entry* Find(std::uint32_t id);  // registry lock held

    std::mutex m_lock;
    std::condition_variable m_changed;  // a mark was released or an entry removed
    std::list<Entry> m_entries;
    std::uint32_t m_dwSerial = 0;
};
