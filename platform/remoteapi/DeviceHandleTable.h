// The device file handles a back end hands out (DeviceLinkBackend.h): each
// names an entry of the back end's own kind (Entry, with the bool members
// readable and writable it was opened for). Handles count up from 1 for the
// table's whole life, so a closed handle, or one of a link since dropped,
// never names a later file. Lookups and closes record a bad handle's device
// error with SetCallResult (CallResult.h). Used under the back end's own
// serialisation; the table has no lock.
#pragma once

#include <map>
#include <utility>

#include "platform/remoteapi/CallResult.h"
#include "platform/remoteapi/RemoteApi.h"

template <typename Entry>
class DeviceHandleTable {
public:
    // The new entry's handle. Records nothing: the caller records its call.
    CeHandle Add(Entry entry) {
        const CeHandle handle = m_nextHandle++;
        m_entries.emplace(handle, std::move(entry));
        return handle;
    }

    // The entry of handle when it was opened for access (&Entry::readable or
    // &Entry::writable; null: any); else null with CE_ERROR_INVALID_HANDLE or
    // CE_ERROR_ACCESS_DENIED recorded. Valid until the entry is closed.
    Entry* Find(CeHandle handle, bool Entry::*access) {
        auto it = m_entries.find(handle);
        if (it == m_entries.end()) {
            SetCallResult(CE_ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (access != nullptr && !(it->second.*access)) {
            SetCallResult(CE_ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return &it->second;
    }

    // Closes handle: true with CE_ERROR_SUCCESS recorded, or false with
    // CE_ERROR_INVALID_HANDLE when it names no open entry.
    bool Close(CeHandle handle) {
        if (m_entries.erase(handle) == 0) {
            SetCallResult(CE_ERROR_INVALID_HANDLE);
            return false;
        }
        SetCallResult(CE_ERROR_SUCCESS);
        return true;
    }

    // Closes every entry (the link is gone); later handles keep counting.
    void Clear() { m_entries.clear(); }

private:
    std::map<CeHandle, Entry> m_entries;
    CeHandle m_nextHandle = 1;
};
