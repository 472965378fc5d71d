// A System V shared-memory segment that the X server writes screen images
// into (MIT-SHM). Private to the user: created with IPC_PRIVATE and mode
// 0600. It is marked for removal as soon as the server has attached it (and
// on every failure path), so the kernel frees it when the last attachment
// ends, however this process ends afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include <xcb/shm.h>
#include <xcb/xcb.h>

class SharedImageSegment {
public:
    SharedImageSegment() = default;
    ~SharedImageSegment();  // Release
    SharedImageSegment(const SharedImageSegment&) = delete;
    SharedImageSegment& operator=(const SharedImageSegment&) = delete;

    // Creates a segment of size bytes, attaches it here and on the server of
    // connection (checked). Releases any previous segment first. False when
    // any step fails; nothing is then left attached or allocated.
    bool Create(xcb_connection_t* connection, std::size_t size);

    // Detaches the segment from the server and from this process.
    void Release();

    bool IsAttached() const { return m_pData != nullptr; }
    const std::uint8_t* Data() const { return m_pData; }
    std::size_t Size() const { return m_nSize; }
    xcb_shm_seg_t Segment() const { return m_segment; }
    int Id() const { return m_nId; }

private:
    xcb_connection_t* m_pConnection = nullptr;
    std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
    int m_nId = -1;
    xcb_shm_seg_t m_segment = 0;
};
