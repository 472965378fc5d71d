/*
 * Finds connections by searching a list under one lock, and serves all waits with one condition
 * variable. Waiters want different things (a free mark, one id gone, an empty list), so each
 * change wakes all of them and each tests its own condition again.
 */
#include "transport/Registry.h"

#include <new>

#include "core/TickCount.h"

CConnectionRegistry::Entry* CConnectionRegistry::Find(std::uint32_t id) {
    for (Entry& entry : m_entries) {
        if (entry.dwId == id) {
            return &entry;
        }
    }
    return nullptr;
}

std::uint32_t CConnectionRegistry::Register(CRCConnect* conn) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::uint32_t id = 0;
    do {
        // The serial separates ids drawn in the same millisecond: tick 5000 with serial 7 gives
        // 5007, the next 5008. The sum may wrap to 0, which means failure to the caller and is
        // therefore drawn again.
        id = TickCount() + m_dwSerial++;
    } while (id == 0 || Find(id) != nullptr);
    try {
        m_entries.push_back(Entry{id, conn, false});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return id;
}

CRCConnect* CConnectionRegistry::TakeBusy(std::uint32_t id) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Looked up anew after each wait, since the entry may have been removed and freed in the
        // meantime.
        Entry* entry = Find(id);
        if (entry == nullptr) {
            return nullptr;
        }
        if (!entry->bBusy) {
            entry->bBusy = true;
            return entry->pConnection;
        }
        m_changed.wait(lock);
    }
}

void CConnectionRegistry::ReleaseBusy(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (Entry* entry = Find(id)) {
        entry->bBusy = false;
    }
    m_changed.notify_all();
}

void CConnectionRegistry::Remove(std::uint32_t id) {
    // Notified under the lock: once a waiter sees the entry gone it may let the
    // process end, and this thread touches nothing after unlocking.
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.remove_if([id](const Entry& entry) { return entry.dwId == id; });
    m_changed.notify_all();
}

void CConnectionRegistry::WaitUntilRemoved(std::uint32_t id) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return Find(id) == nullptr; });
}

void CConnectionRegistry::WaitUntilEmpty() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_entries.empty(); });
}
