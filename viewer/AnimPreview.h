// The GIF options dialog's speed preview (control 1023): the five 40 x 40
// pictures of bitmap 149 shown one after the other, one step per frame
// delay, drawn unscaled at the control's top-left corner on its erased
// background. UI thread.
#pragma once

#include <cstdint>

#include <QBasicTimer>
#include <QFrame>
#include <QImage>

class CAnimPreview : public QFrame {
    Q_OBJECT
public:
    // The id the running timer carries, and the number of pictures.
    static constexpr int kTimerId = 5;
    static constexpr int kPictureCount = 5;
    static constexpr int kPictureSize = 40;

    explicit CAnimPreview(QWidget* parent = nullptr);
    ~CAnimPreview() override;

    // (Re)starts the preview at delay hundredths of a second per picture:
    // loads the strip on first use, stops a running timer and starts timer 5
    // with the period max(delay, 5) x 10 ms (a delay below 5 gives 50 ms).
    void Animate(std::uint32_t delay);

    // 0 while no timer runs, else kTimerId.
    int TimerId() const { return m_nTimerId; }
    // The running timer's period in milliseconds (0 when none).
    int PeriodMs() const { return m_timer.isActive() ? m_nPeriodMs : 0; }
    int PictureIndex() const { return m_nPicture; }
    bool IsStripLoaded() const { return m_bStripLoaded; }

    // One timer tick: repaint everything, next picture (0 after 4).
    void Step();

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_strip;
    bool m_bStripLoaded = false;
    int m_nTimerId = 0;
    int m_nPeriodMs = 0;
    int m_nPicture = 0;
    QBasicTimer m_timer;
};
