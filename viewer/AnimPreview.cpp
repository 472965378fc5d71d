/*
 * Plays a strip of square pictures lying side by side in one image. Animate loads the strip and
 * starts the timer, each tick calls Step, and the repaint Step asks for copies one square out of
 * the strip.
 */
#include "viewer/AnimPreview.h"

#include <algorithm>
#include <limits>

#include <QPainter>
#include <QTimerEvent>

#include "viewer/CaptureArtwork.h"
#include "viewer/ResourceIds.h"

CAnimPreview::CAnimPreview(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("control1023"));
    setFrameShape(QFrame::NoFrame);
}

CAnimPreview::~CAnimPreview() {
    m_timer.stop();
    m_nTimerId = 0;
}

void CAnimPreview::Animate(std::uint32_t delay) {
    if (!m_bStripLoaded) {
        m_strip = LoadCaptureBitmap(IDB_ANIM_PREVIEW);
        m_bStripLoaded = !m_strip.isNull();
    }
    if (m_nTimerId != 0) {
        m_timer.stop();
        m_nTimerId = 0;
    }
    // Held within the timer's range: a delay of 2^32 - 1 would be 497 days.
    const std::uint64_t period = std::uint64_t{std::max<std::uint32_t>(delay, 5)} * 10;
    // A delay of 4294967295 gives 42949672950 in 64 bits, without wrapping, and is then cut to
    // 2147483647.
    m_nPeriodMs = static_cast<int>(std::min<std::uint64_t>(
        period, static_cast<std::uint64_t>(std::numeric_limits<int>::max())));
    m_timer.start(m_nPeriodMs, this);
    m_nTimerId = kTimerId;
}

void CAnimPreview::Step() {
    // update() only queues the paint, so the picture drawn is the one chosen by the increment
    // below; after index 4 that is picture 0.
    update();
    m_nPicture = (m_nPicture + 1) % kPictureCount;
}

void CAnimPreview::timerEvent(QTimerEvent* event) {
    // The event carries the id Qt gave m_timer, not kTimerId, so the comparison must use m_timer.
    if (event->timerId() == m_timer.timerId()) {
        Step();
        return;
    }
    QFrame::timerEvent(event);
}

void CAnimPreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_bStripLoaded) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_strip,
                      QRect(m_nPicture * kPictureSize, 0, kPictureSize, kPictureSize));
}
