// The GIF generator: composes one animated GIF from the picture files of a
// frame list on a worker thread of its own (lowest priority), and reports
// each step to a receiver as posted WM_FILEGEN_NOTIFY messages
// (FrameMessage.h; wParam the code, lParam the value):
//
//   code            posted                                   lParam
//   0 FGN_START     once, before the first entry is read     entries to read (at most 32)
//   1 FGN_FRAME     per entry, after it was composed/skipped its list index, from 0
//   2 FGN_COMPOSED  once, after writing (or failing to open) 0 written, 1 failure
//   3 FGN_DONE      once, last, after the result was stored  frames composed
//
// An entry is skipped (no slot, still an FGN_FRAME, counted as skipped) when
// it has no name, no extension of a type snapshots are written as
// (SnapshotTypeFromName), cannot be opened or decoded (ReadPictureFile), or differs in width or
// height from the first frame composed. Every composed frame is brought to 8 bits (ReduceTo8Bit)
// unless it has 8 already, and carries the options' frame delay (at least 1). The file is written
// with the comment "Norvale Vistrel Animation Workshop", loop count 0 (repeat without end),
// disposal method 0 and a local colour table per frame after the first (GifAnimation.h draws the
// layout).
//
// Threads: Setup, GetResult and Stop on the owner's (UI) thread; Run on the
// worker. The owner keeps the list unchanged from Setup until it has handled
// FGN_DONE, and reads GetResult only after FGN_DONE; the result is complete
// before FGN_DONE is posted. Run never polls the stop request, so Stop waits
// for the whole job.
#pragma once

#include <cstdint>
#include <string>

#include "core/WorkerThread.h"
#include "viewer/CaptureSettings.h"
#include "viewer/FrameList.h"
#include "viewer/GenResult.h"

class QObject;

// Progress codes (wParam of WM_FILEGEN_NOTIFY).
inline constexpr std::uintptr_t FGN_START = 0;
inline constexpr std::uintptr_t FGN_FRAME = 1;
inline constexpr std::uintptr_t FGN_COMPOSED = 2;
inline constexpr std::uintptr_t FGN_DONE = 3;

class CFileGenThread : public CWorkerThread {
public:
    CFileGenThread() = default;
    ~CFileGenThread() override;

    // Stores the job and starts it (CWorkerThread::Start; nothing happens
    // while an earlier job has not been collected by Stop). outputFile: the
    // path the GIF is written to (replaced if it exists); notifyWindow gets
    // notifyMessage posted (it must outlive the job or be gone before the
    // messages are delivered); frames: read, not owned. Returns 0.
    int Setup(const std::string& outputFile, QObject* notifyWindow, std::uint32_t notifyMessage,
              const GifOptions& options, const CFrameList* frames);

    // The result of the last job; valid once its FGN_DONE has arrived.
    void GetResult(GenResult* destination) const;

protected:
    void Run() override;

private:
    void Notify(std::uintptr_t code, std::intptr_t value);

    const CFrameList* m_pFrames = nullptr;
    std::string m_strOutputFile;
    QObject* m_pNotifyWindow = nullptr;
    std::uint32_t m_nNotifyMessage = 0;
    GifOptions m_options{};
    GenResult m_result;
};
