/*
 * Counts reserved body bytes with a compare-and-swap loop that repeats the limit check after a
 * lost race.
 */
#include "transport/ReceiveBudget.h"

bool CReceiveBudget::Reserve(std::uint32_t bytes) {
    std::uint64_t used = m_nInUse.load();
    do {
        if (used + bytes > m_nLimit.load()) {
            return false;
        }
    } while (!m_nInUse.compare_exchange_weak(used, used + bytes));
    return true;
}

void CReceiveBudget::Release(std::uint32_t bytes) {
    m_nInUse.fetch_sub(bytes);
}
