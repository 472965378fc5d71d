#include "platform/device/x11/SharedImageSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

SharedImageSegment::~SharedImageSegment() {
    Release();
}

bool SharedImageSegment::Create(xcb_connection_t* connection, std::size_t size) {
    Release();
    if (connection == nullptr || size == 0 || xcb_connection_has_error(connection) != 0) {
        return false;
    }
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        return false;
    }
    void* data = shmat(id, nullptr, 0);
    // shmat's failure value is (void*)-1.
    if (data == reinterpret_cast<void*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t* error = nullptr;
    bool attached = false;
    if (segment != static_cast<xcb_shm_seg_t>(-1)) {
        error = xcb_request_check(
            connection, xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id),
                                               0 /* writable by the server */));
        attached = error == nullptr && xcb_connection_has_error(connection) == 0;
    }
    // Both attachments exist now (or never will): from here on the kernel
    // removes the segment as soon as the last of them goes.
    shmctl(id, IPC_RMID, nullptr);
    std::free(error);
    if (!attached) {
        shmdt(data);
        return false;
    }
    m_pConnection = connection;
    m_pData = static_cast<std::uint8_t*>(data);
    m_nSize = size;
    m_nId = id;
    m_segment = segment;
    return true;
}

void SharedImageSegment::Release() {
    if (m_pData == nullptr) {
        return;
    }
    if (xcb_connection_has_error(m_pConnection) == 0) {
        xcb_shm_detach(m_pConnection, m_segment);
        xcb_flush(m_pConnection);
    }
    shmdt(m_pData);
    m_pConnection = nullptr;
    m_pData = nullptr;
    m_nSize = 0;
    m_nId = -1;
    m_segment = 0;
}
