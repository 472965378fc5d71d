// The bound on message bodies being received, across all connections of the
// process: each body is reserved in full when its length prefix has arrived
// and given back when the body has been delivered or its connection ends. A
// prefix whose body does not fit the bound ends its connection, so peers that
// hold partial bodies cannot together take more than the bound.
//
// Threads: any; the counts are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/Transport.h"

class CReceiveBudget {
public:
    // False (nothing reserved) when bytes would take the total above the
    // limit.
    bool Reserve(std::uint32_t bytes);
    void Release(std::uint32_t bytes);

    void SetLimit(std::uint64_t bytes) { m_nLimit.store(bytes); }
    std::uint64_t Limit() const { return m_nLimit.load(); }
    std::uint64_t InUse() const { return m_nInUse.load(); }

private:
    std::atomic<std::uint64_t> m_nLimit{kDefaultReceiveBudget};
    std::atomic<std::uint64_t> m_nInUse{0};
};
