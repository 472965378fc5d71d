// The viewer's frame intake: turns each received screen message into the
// received image (the device screen as sent, unrotated; it is the decoder's
// reconstruction buffer, 16 bits a pixel) and the display image (24 bits, the
// received image turned by the display rotation), and hands the changes to
// the UI thread. It is the one owner of the rotations: the user rotation the
// rotate commands set and the display rotation of the display image. The live
// link (stream/link) owns it and feeds it the current connection's screen
// messages.
//
// Hand-off: the service thread converts and turns only the pixels that
// changed since the UI thread last took a change, straight from the
// reconstruction buffer, into a band: a short list of pictures, one for
// each changed rectangle (each rectangle of a rectangle message on its own,
// so two changes far apart never cost the rows between them; the whole
// picture for a first frame, a new size or another pixel arrangement). It
// puts the band into a one-slot mailbox under a lock held only for the move
// (or a snapshot copy) and never waits for the UI thread; a band not yet
// taken is taken back and its rectangles joined to the next change's (all
// of them become the one rectangle around them once the list is full). The
// UI thread's TakePicture copies the band's rectangles into its display
// image (a whole band replaces it) and gives the band's memory back for the
// next one. So one full display image exists, the UI's, and the memory per
// device pixel is that (3 bytes) and the decoder's two buffers (2 bytes
// each; in a rectangle stream the difference buffer stays resident only as
// far as the rectangles use it). It calls "picture ready" only when the
// previous band has been taken.
//
// Threads:
//   service threads: DisplayFrame (serialised among themselves by the
//     decoder lock, so several connections are safe);
//   UI thread: TakePicture, GetDisplayImage, CopyDisplayImage,
//     UpdateDisplayImage, RotateCW, RotateCCW, SetUserRotation,
//     GetInputGeometry, FreeFrameBuffers, DiscardReceivedImage (the last two
//     wait for a frame being decoded, which is why they are meant for the
//     disconnect, after the connection ended);
//   any thread: GetReceivedImageInfo, the rotation getters, the inspection
//     getters.
// Rotation never races with decoding: the UI thread sets the user rotation
// (atomic) and turns its own display image; the service thread reads the user
// rotation at each frame, and a picture built just before a rotate command is
// turned to the current rotation when it is taken.
//
// The owner must end every connection that delivers to DisplayFrame before
// destroying the intake.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/Geometry.h"
#include "platform/imagekit/Image.h"
#include "session/FrameDecoder.h"
#include "session/ScreenFrameHeader.h"
#include "stream/intake/ImageTurn.h"
#include "stream/intake/InputForwarder.h"
#include "stream/intake/TraceSink.h"
#include "stream/intake/TurnedConversion.h"

// What the owner (the live link) does for the intake. Every function is
// called with pUser on a service thread, must return promptly and must never
// wait for the UI thread (post, do not send); none may call back into
// DisplayFrame, FreeFrameBuffers or DiscardReceivedImage. A null function is
// skipped.
struct FrameIntakeCallbacks {
    void* pUser = nullptr;

    // A new picture waits in the mailbox: the UI thread should TakePicture and
    // then RefreshView. Not called again until TakePicture has run.
    void (*pfnPictureReady)(void* user) = nullptr;

    // A frame asks the main frame to fit its window to the picture (AutoSize
    // on the UI thread, with GetReceivedImageInfo and GetDisplayRotation). Not
    // called again until AutoSizeHandled has run.
    void (*pfnAutoSize)(void* user) = nullptr;
};

// A watcher of the received frames (a video recording). pfnFrame is called
// on the service thread, with the decode lock held, for every frame that
// changed the picture: frame is the reconstruction buffer (read only during
// the call), rotation the frame's own rotation (0..359, the device's; the
// user rotation is not in it) and arrivalNs the steady clock
// (std::chrono::steady_clock, nanoseconds) when its message reached the
// intake. It must return promptly (copy or drop, never wait).
struct FrameTap {
    void* pUser = nullptr;
    void (*pfnFrame)(void* user, const RawFrame& frame, std::int32_t rotation,
                     std::int64_t arrivalNs) = nullptr;
};

// The received image as the UI thread may know it: whether there is a picture
// at all, and its size (device pixels, unrotated).
// The parts of the display image a take changed (picture pixels, top row
// first): a short list; they may overlap.
inline constexpr std::size_t kMaxChangedAreas = 16;
struct ChangedAreas {
    std::size_t nCount = 0;
    std::array<Rect, kMaxChangedAreas> rects{};
    // All of them in one rectangle (empty when there are none).
    Rect Bounds() const {
        Rect bounds;
        for (std::size_t i = 0; i < nCount; ++i) {
            bounds = bounds.Union(rects[i]);
        }
        return bounds;
    }
};

struct ReceivedImageInfo {
    bool bValid = false;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
};

class CFrameIntake {
public:
    CFrameIntake(const FrameIntakeCallbacks& callbacks, const TraceSink& trace);
    CFrameIntake(const CFrameIntake&) = delete;
    CFrameIntake& operator=(const CFrameIntake&) = delete;
    ~CFrameIntake();

    // Service thread. Decodes one screen message (body of length bytes,
    // read only during the call) and, when the frame changed, builds and
    // hands over a new picture. A message that fails the checks (short body,
    // payload outside the body, wBitCount not 16, non-positive or oversized
    // dimensions, a payload that does not restore exactly S bytes) is dropped
    // without touching the buffers or the pictures. The result says what
    // became of it (kOk shown, kUnchanged nothing to show, else why it was
    // dropped); IsChainOutOfStep(result) means the sender's difference chain
    // can no longer be followed, and the owner ends that connection.
    FrameDecodeResult DisplayFrame(const void* body, std::int32_t length);

    // Service thread: the same for a rectangle message (RectMessage.h) of
    // the stream whose screen messages DisplayFrame decoded last. It must
    // pass ParseRectMessage and fit the received image (the size of the last
    // screen message); its picture fields are those of that message. Every
    // rejection is kBadRectMessage (the chain is out of step) and changes
    // nothing.
    FrameDecodeResult DisplayRectMessage(const void* body, std::int32_t length);

    // Any thread: whether body passes the header checks DisplayFrame makes
    // before it touches anything (a valid screen message, whatever its
    // payload).
    static bool IsScreenMessage(const void* body, std::size_t length);

    // Any thread but a service thread: the tap every later frame goes to (a
    // tap without pfnFrame: none). Waits for a frame being decoded, so once it
    // returns the tap it replaced is no longer called.
    void SetFrameTap(const FrameTap& tap);

    // Service thread: a screen message the owner drops without decoding
    // (its connection is being ended): writes "DisplayFrame dropped: <why>"
    // and counts it as finished with.
    void NoteDropped(const char* why);

    // Releases both frame buffers: S = 0, remembered width and height 0 (the
    // next frame makes the received image anew), display rotation 0; writes
    // "Free all memory\n". Meant for DisconnectDevice and the main frame's
    // destruction; safe from any thread.
    void FreeFrameBuffers();

    // Forgets the received image (GetReceivedImageInfo then reports no
    // picture; the next frame converts the whole picture anew) and withdraws
    // a band not yet taken. The display image the UI thread holds stays until
    // it is rebuilt. Meant for DisconnectDevice; safe from any thread.
    void DiscardReceivedImage();

    // UI thread, in answer to pfnPictureReady. Brings the display image up
    // to date with the band waiting, if one is (its pixels copied into place,
    // or a whole band swapped in), turning it when the user rotation changed
    // since the band was built; re-arms pfnPictureReady. True when the display
    // image changed.
    bool TakePicture();

    // UI thread, after TakePicture returned true: the part of the display
    // image that differs from the one it replaced (the whole picture when
    // that is not known, for instance after a turn or a new size), so that
    // the view repaints only that; picture pixels, top row first (as the view
    // shows it). GetChangedAreas gives the same as the separate rectangles
    // that changed (for a rectangle message, one for each of its rectangles),
    // GetChangedArea the one rectangle around them.
    Rect GetChangedArea() const { return m_changedAreas.Bounds(); }
    const ChangedAreas& GetChangedAreas() const { return m_changedAreas; }

    // UI thread: the display image the view draws. The object's address is
    // stable for the intake's life; its content, and with it the address of
    // its pixels (GetBits), changes only in TakePicture and
    // UpdateDisplayImage, so a view that wraps the pixels wraps them again
    // after those.
    const imagekit::Image& GetDisplayImage() const { return m_display.image; }

    // UI thread, for snapshots: copies the newest display image (the one
    // the UI holds with the band waiting in the mailbox, if there is one,
    // applied; the band is copied under the hand-off lock). False when there
    // is no valid display image (*out is then destroyed).
    bool CopyDisplayImage(imagekit::Image* out) const;

    // UI thread, for the rotate commands (after SetUserRotation): display
    // rotation = rotation, and the display image is rebuilt turned by it (90
    // quarter turn clockwise, 180 half turn, 270 quarter turn counter-
    // clockwise, any other value unturned). Later frames follow the user
    // rotation by themselves.
    void UpdateDisplayImage(std::int32_t rotation);

    // UI thread, the rotate commands: user and display rotation += 90 / -= 90
    // (each kept in 0..359), and the display image rebuilt turned by the new
    // display rotation.
    void RotateCW();
    void RotateCCW();

    // User rotation (0, 90, 180, 270; set by the UI thread's rotate
    // commands, read by every frame) and display rotation (the rotation of the
    // display image last built or taken, in 0..359). SetUserRotation brings
    // rotation into 0..359 first; it does not rebuild the display image.
    void SetUserRotation(std::int32_t rotation) {
        m_nUserRotation.store(NormaliseRotation(rotation));
    }
    std::int32_t GetUserRotation() const { return m_nUserRotation.load(); }
    std::int32_t GetDisplayRotation() const { return m_nDisplayRotation.load(); }

    // Any thread: whether there is a picture, and its size.
    ReceivedImageInfo GetReceivedImageInfo() const;

    // UI thread, at the start of its AutoSize run for pfnAutoSize: re-arms
    // pfnAutoSize.
    void AutoSizeHandled() { m_bAutoSizePosted.store(false); }

    // UI thread: what the input forwarding's reverse rotation needs, the user
    // rotation and the size of the display image the user sees.
    InputGeometry GetInputGeometry() const;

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
    // The display image the UI thread holds, with the turn it was built with
    // and the frame's own nRotation.
    struct Picture {
        imagekit::Image image;
        Turn nTurn = Turn::k0;
        std::int32_t nFrameRotation = 0;
    };

    // One changed rectangle of a band: its display pixels and where they go.
    struct BandPart {
        imagekit::Image image;  // area's width x height, 24 bits
        Rect area;              // where image lies in the display image, top row first
        // The received-image pixels it shows: columns x and memory rows y
        // (row 0 is the bottom row, so upside down frames count from the
        // other end).
        Rect rect;
    };

    // What the service thread hands over: the display pixels of the parts of
    // the picture that changed since the band the UI thread took last (a
    // short list of rectangles, each converted on its own), turned by nTurn,
    // and where they go. A whole band is the whole display image in part 0
    // (it replaces the UI's one, nothing is copied); any other's parts are
    // copied into the UI's display image row by row (the paint copy). The
    // parts' images are kept for the next band, so a change of the same
    // sizes as the last one allocates nothing.
    struct Band {
        std::array<BandPart, kMaxChangedAreas> parts;
        std::size_t nParts = 0;
        Turn nTurn = Turn::k0;
        std::int32_t nFrameRotation = 0;
        std::int32_t nPictureWidth = 0;  // the display image it belongs to
        std::int32_t nPictureHeight = 0;
        bool bWhole = false;
    };
    // Received-image rectangles (memory rows), a short list.
    struct RectList {
        std::size_t nCount = 0;
        std::array<Rect, kMaxChangedAreas> rects{};
        // Adds rect; when the list is full, it becomes the one rectangle
        // around all of them.
        void Add(const Rect& rect);
    };

    // The header checks of DisplayFrame.
    static FrameDecodeResult CheckMessage(const void* body, std::size_t length,
                                          ScreenMessageInfo* info);

    // Steps of DisplayFrame, on the service thread with m_decodeLock held.
    void OnFrameBuffersRemade();
    void EnsureReceivedImage();
    // The received-image pixels the decoded change covers (memory rows).
    static Rect ChangedRect(const ScreenMessageInfo& info, const Rect& changed);
    // The service thread's part of UpdateDisplayImage: display rotation =
    // rotation, then m_build is made the band of rects (and of a band not
    // taken yet), or of the whole picture when whole, each rectangle
    // converted and turned on its own straight from the reconstruction
    // buffer. False when memory is short (nothing to hand over; the next
    // frame makes a whole band).
    bool BuildBand(const ScreenMessageInfo& info, std::int32_t rotation, RectList rects,
                   bool whole);
    void PublishBand();
    void RequestAutoSize();
    void DropMessage(FrameDecodeResult result);
    // The rest of a frame that was decoded (result kOk or kUnchanged, the
    // changed rows and columns, when it arrived on the steady clock): hands
    // over the picture, and the frame to the tap.
    FrameDecodeResult ShowDecoded(const ScreenMessageInfo& info, FrameDecodeResult result,
                                  const RectList& changed, std::int64_t arrivalNs);

    void PublishReceivedInfo();
    // Turns picture (any thread that owns it) to turn. False when memory is
    // short (picture unchanged).
    static bool TurnPicture(Picture* picture, Turn turn);
    // Brings picture up to date with band (any thread that owns both): a
    // whole band is swapped in, any other copied into place after picture is
    // turned to the band's turn if it has another. False (picture unchanged)
    // when band does not fit it; *whole says whether more than the band's
    // areas may have changed.
    static bool ApplyBand(Band* band, Picture* picture, bool* whole);

    FrameIntakeCallbacks m_callbacks;
    TraceSink m_trace;

    std::atomic<std::int32_t> m_nUserRotation{0};
    std::atomic<std::int32_t> m_nDisplayRotation{0};
    std::atomic<bool> m_bPictureNotified{false};
    std::atomic<bool> m_bAutoSizePosted{false};
    std::atomic<std::uint32_t> m_nMessages{0};

    // Decoding state: service threads (and FreeFrameBuffers,
    // DiscardReceivedImage) under m_decodeLock. The received image is the
    // reconstruction buffer itself (16 bits a pixel, as the device sent it);
    // the bands are converted from it.
    mutable std::mutex m_decodeLock;
    CFrameDecoder m_decoder;
    ScreenFrameHeader m_lastHeader;
    bool m_bReceived = false;  // there is a received image (of the remembered size)
    std::int32_t m_nRememberedWidth = 0;
    std::int32_t m_nRememberedHeight = 0;
    bool m_bConverted = false;  // the pictures follow the reconstruction buffer
    bool m_bConvertedFlip = false;
    bool m_bConverted565 = false;
    std::unique_ptr<Band> m_build;  // the band being built (none between frames)
    FrameTap m_tap;

    // The hand-off: m_slot, m_bSlotNew and m_info under m_mailboxLock
    // (taken after m_decodeLock when both are held). The slot holds the band
    // not taken yet (m_bSlotNew), or one the UI thread gave back for reuse.
    mutable std::mutex m_mailboxLock;
    std::unique_ptr<Band> m_slot;
    bool m_bSlotNew = false;
    ReceivedImageInfo m_info;

    // UI thread only.
    Picture m_display;
    ChangedAreas m_changedAreas;
};
