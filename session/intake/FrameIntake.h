// The viewer's frame intake: turns each received screen message into the
// received image (the device screen as sent, unrotated) and the display image
// (the received image turned by the display rotation), and hands finished
// pictures to the UI thread. It also carries the viewer's transport event
// callback and the input forwarding that shares its rotation.
//
// Hand-off: the service thread decodes into its own received image and builds
// each display image off to the side, then swaps the finished display image
// into a one-slot mailbox under a lock held only for the swap (or a snapshot
// copy) and never waits for the UI thread. It posts "picture ready" only when
// the previous picture has been taken; a newer picture replaces one not yet
// taken, and the UI thread takes the latest with TakePicture.
//
// Threads:
//   service threads: OnTransportEvent, DisplayFrame (serialised among
//     themselves by the decoder lock, so several connections are safe);
//   UI thread: TakePicture, GetDisplayImage, CopyDisplayImage,
//     UpdateDisplayImage, SetUserRotation, FreeFrameBuffers,
//     DiscardReceivedImage (the last two wait for a frame being decoded, which
//     is why they are meant for DisconnectDevice, after the connection ended);
//   any thread: GetReceivedImageInfo, the rotation getters, the inspection
//     getters.
// Rotation never races with decoding: the UI thread sets the user rotation
// (atomic) and turns its own display image; the service thread reads the user
// rotation at each frame, and a picture built just before a rotate command is
// turned to the current rotation when it is taken.
//
// The owner must end every connection that delivers to OnTransportEvent
// before destroying the intake.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/imagekit/Image.h"
#include "session/FrameDecoder.h"
#include "session/ScreenFrameHeader.h"
#include "session/WindowMessages.h"
#include "session/intake/InputForwarder.h"
#include "session/intake/TraceSink.h"

// The main frame's private message that runs DisconnectDevice when its first
// parameter is kDisconnectParam.
inline constexpr std::uint32_t kDisconnectMessage = WM_CONNECTION_CLOSED;
inline constexpr std::uint32_t kDisconnectParam = 3;

// What the owner (the viewer's main frame) does for the intake. Every function
// is called with pUser on a service thread, must return promptly and must
// never wait for the UI thread (post, do not send); none may call back into
// DisplayFrame, FreeFrameBuffers or DiscardReceivedImage. A null function is
// skipped.
struct FrameIntakeCallbacks {
    void* pUser = nullptr;

    // The connection indicator: 2 on RCE_CONNECTED, 0 on RCE_CLOSED.
    void (*pfnSetConnectionState)(void* user, int state) = nullptr;

    // Post a window message to the main frame's UI thread. The intake posts
    // kDisconnectMessage with kDisconnectParam:
    //   - on RCE_CLOSED, with lParam 0;
    //   - when a connection's stream can no longer be decoded (its payload
    //     failed to decompress, so the difference chain is out of step), with
    //     lParam = that connection's id. DisconnectDevice ends the current
    //     connection; it must also end connection lParam when that is another
    //     one (RCCloseConnection on the UI thread), so that both sides restart
    //     from zeros.
    void (*pfnPostMessage)(void* user, std::uint32_t message, std::uint32_t wParam,
                           std::uint32_t lParam) = nullptr;

    // A new picture waits in the mailbox: the UI thread should TakePicture and
    // then RefreshView. Not called again until TakePicture has run.
    void (*pfnPictureReady)(void* user) = nullptr;

    // A frame asks the main frame to fit its window to the picture (AutoSize
    // on the UI thread, with GetReceivedImageInfo and GetDisplayRotation). Not
    // called again until AutoSizeHandled has run.
    void (*pfnAutoSize)(void* user) = nullptr;
};

// The received image as the UI thread may know it: whether there is a picture
// at all, and its size (device pixels, unrotated).
struct ReceivedImageInfo {
    bool bValid = false;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
};

class CFrameIntake {
public:
    CFrameIntake(const FrameIntakeCallbacks& callbacks, const TraceSink& trace,
                 std::uint32_t inputWaitLimitMs = CInputForwarder::kSendWaitMs);
    CFrameIntake(const CFrameIntake&) = delete;
    CFrameIntake& operator=(const CFrameIntake&) = delete;
    ~CFrameIntake();

    // The viewer's RCEventProc; user is the CFrameIntake. RCE_RECEIVED:
    // DisplayFrame. RCE_SENT: the input record is free, the send-wait flag
    // cleared. RCE_CLOSED: connection state 0, kDisconnectMessage posted, the
    // send-wait flag cleared. RCE_CONNECTED: connection state 2. Returns 0.
    static int OnTransportEvent(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                                std::int32_t length);

    // Service thread. Decodes one screen message (body of length bytes,
    // read only during the call) from connection id (0 = unknown) and, when
    // the frame changed, builds and hands over a new picture. A message that
    // fails the checks (short body, payload outside the body, wBitCount not
    // 16, non-positive or oversized dimensions, a payload that does not
    // restore exactly S bytes) is dropped without touching the buffers or the
    // pictures; one whose payload fails to decompress also has its connection
    // ended through kDisconnectMessage, and later messages of that connection
    // are dropped until it has ended.
    void DisplayFrame(const void* body, std::int32_t length, std::uint32_t id = 0);

    // Releases both frame buffers: S = 0, remembered width and height 0 (the
    // next frame makes the received image anew), display rotation 0; writes
    // "Free all memory\n". Meant for DisconnectDevice and the main frame's
    // destruction; safe from any thread.
    void FreeFrameBuffers();

    // Destroys the received image (GetReceivedImageInfo then reports no
    // picture) and withdraws a picture not yet taken. The display image the UI
    // thread holds stays until it is rebuilt. Meant for DisconnectDevice; safe
    // from any thread.
    void DiscardReceivedImage();

    // UI thread, in answer to pfnPictureReady. Moves the newest finished
    // picture, if one is waiting, into the display image (a swap; nothing is
    // copied), turning it first when the user rotation changed since it was
    // built; re-arms pfnPictureReady. True when the display image changed.
    bool TakePicture();

    // UI thread: the display image the view draws. The object's address is
    // stable for the intake's life; its content, and with it the address of
    // its pixels (GetBits), changes only in TakePicture and
    // UpdateDisplayImage, so a view that wraps the pixels wraps them again
    // after those.
    const imagekit::Image& GetDisplayImage() const { return m_display.image; }

    // UI thread, for snapshots: copies the newest display image (the one
    // waiting in the mailbox if there is one, else the one the UI holds)
    // under the hand-off lock. False when there is no valid display image
    // (*out is then destroyed).
    bool CopyDisplayImage(imagekit::Image* out) const;

    // UI thread, for the rotate commands (after SetUserRotation): display
    // rotation = rotation, and the display image is rebuilt turned by it (90
    // quarter turn clockwise, 180 half turn, 270 quarter turn counter-
    // clockwise, any other value unturned). Later frames follow the user
    // rotation by themselves.
    void UpdateDisplayImage(std::int32_t rotation);

    // User rotation (0, 90, 180, 270; set by the UI thread's rotate
    // commands, read by every frame) and display rotation (the rotation of the
    // display image last built or taken).
    void SetUserRotation(std::int32_t rotation) { m_nUserRotation.store(rotation); }
    std::int32_t GetUserRotation() const { return m_nUserRotation.load(); }
    std::int32_t GetDisplayRotation() const { return m_nDisplayRotation.load(); }

    // Any thread: whether there is a picture, and its size.
    ReceivedImageInfo GetReceivedImageInfo() const;

    // UI thread, at the start of its AutoSize run for pfnAutoSize: re-arms
    // pfnAutoSize.
    void AutoSizeHandled() { m_bAutoSizePosted.store(false); }

    // The input forwarding of this viewer; its reverse rotation uses the user
    // rotation and the display image of this intake.
    CInputForwarder& Input() { return m_input; }

    // Inspection, any thread (waits for a frame being decoded): the raw frame
    // size S (0 = no buffers), the buffer capacity K, the size the received
    // image was made for (0 x 0 = none), the last accepted header.
    std::int32_t GetFrameSize() const;
    std::int32_t GetBufferCapacity() const;
    void GetRememberedSize(std::int32_t* width, std::int32_t* height) const;
    ScreenFrameHeader GetLastHeader() const;

    // Screen messages DisplayFrame has finished with (shown, unchanged or
    // dropped); any thread.
    std::uint32_t GetMessageCount() const { return m_nMessages.load(); }

private:
    // A display image with what it was built from: the received image's
    // content serial and the turn made (so that a later build can update only
    // the rows that changed since), and the frame's own nRotation.
    struct Picture {
        imagekit::Image image;
        std::uint64_t nSerial = 0;
        int nTurn = 0;
        std::int32_t nFrameRotation = 0;
    };

    // Received-image rows changed by one content serial: memory rows
    // [nFirst, nFirst + nCount).
    struct RowBand {
        std::int32_t nFirst = 0;
        std::int32_t nCount = 0;
    };
    static constexpr std::uint64_t kBandHistory = 8;

    static InputGeometry GetInputGeometry(void* user);

    // Steps of DisplayFrame, on the service thread with m_decodeLock held.
    void OnFrameBuffersRemade();
    bool EnsureReceivedImage();
    void ConvertChangedRows(const ScreenMessageInfo& info, const ChangedRows& rows);
    // The service thread's UpdateDisplayImage: display rotation = rotation,
    // then m_build is made the received image turned by it, rewriting only
    // the rows changed since m_build was last built when it can.
    void BuildDisplayImage(std::int32_t rotation);
    void PublishPicture();
    void RequestAutoSize();
    void DropMessage(FrameDecodeResult result, std::uint32_t id);

    void InvalidateContent();
    void PublishReceivedInfo();
    // Turns picture (any thread that owns it) to the turn of rotation. False
    // when memory is short (picture unchanged).
    static bool TurnPicture(Picture* picture, std::int32_t rotation);

    FrameIntakeCallbacks m_callbacks;
    TraceSink m_trace;
    CInputForwarder m_input;

    std::atomic<std::int32_t> m_nUserRotation{0};
    std::atomic<std::int32_t> m_nDisplayRotation{0};
    std::atomic<bool> m_bPictureNotified{false};
    std::atomic<bool> m_bAutoSizePosted{false};
    std::atomic<std::uint32_t> m_dwOutOfStep{0};  // connection whose chain broke; 0 = none
    std::atomic<std::uint32_t> m_nMessages{0};

    // Decoding state: service threads (and FreeFrameBuffers,
    // DiscardReceivedImage) under m_decodeLock.
    mutable std::mutex m_decodeLock;
    CFrameDecoder m_decoder;
    ScreenFrameHeader m_lastHeader;
    imagekit::Image m_received;
    std::int32_t m_nRememberedWidth = 0;
    std::int32_t m_nRememberedHeight = 0;
    bool m_bConverted = false;  // m_received matches the reconstruction buffer
    bool m_bConvertedFlip = false;
    bool m_bConverted565 = false;
    std::uint64_t m_nSerial = 0;      // content serial of m_received
    std::uint64_t m_nSerialBase = 0;  // serials at or below it have no band history
    RowBand m_bands[kBandHistory];    // m_bands[s % kBandHistory]: rows changed by serial s
    Picture m_build;                  // the next display image, built off to the side

    // The hand-off: m_slot, m_bSlotNew and m_info under m_mailboxLock
    // (taken after m_decodeLock when both are held).
    mutable std::mutex m_mailboxLock;
    Picture m_slot;
    bool m_bSlotNew = false;
    ReceivedImageInfo m_info;

    // UI thread only.
    Picture m_display;
};
