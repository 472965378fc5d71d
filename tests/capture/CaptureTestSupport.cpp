/*
 * Gives the capture tests what they need to run unattended: hooks that stand in for message boxes
 * and file dialogs, a trace recorder, a watcher that drives modal dialogs, a temporary home, and
 * image helpers. The hooks are installed while the program starts and write to lists shared by the
 * whole process, so tests clear these between uses. Images are written with the program's own kit
 * but can be read back through ImageMagick as well, which gives a second opinion on the files. Kit
 * images count rows from the bottom, so the readers of top-down data flip them.
 */
#include "CaptureTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimerEvent>

#include "viewer/FrameMessage.h"
#include "viewer/GenSummaryDlg.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/Trace.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace capturetest {

// ---------------------------------------------------------------------------
// Message boxes

namespace {

// Keeps whether there was an owner, not the pointer, as the window may be gone when a test looks.
void RecordMessage(QWidget* owner, const QString& caption, const QString& text,
                   QMessageBox::Icon icon) {
    Messages().push_back({caption, text, icon, owner != nullptr});
}

// Installed before any test runs, so no test ever blocks on a box.
const bool g_messageHook = [] {
    SetMessageBoxHook(&RecordMessage);
    return true;
}();

}  // namespace

std::vector<ShownMessage>& Messages() {
    (void)g_messageHook;
    // Built on first call, so a message recorded while other globals are still being set up finds
    // a finished list.
    static std::vector<ShownMessage> messages;
    return messages;
}

void ClearMessages() {
    Messages().clear();
}

// ---------------------------------------------------------------------------
// File dialogs

namespace {

// Answers are used up in the order they were queued, one for each dialog.
std::deque<QStringList> g_answers;
std::vector<FileDialogRequest> g_requests;

// The request is noted even when no answer is left, so a test can see a dialog it did not expect.
// With one answer queued, a second dialog gets the empty list, which means cancelled.
QStringList AnswerDialog(const FileDialogRequest& request) {
    g_requests.push_back(request);
    if (g_answers.empty()) {
        return {};
    }
    QStringList answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

// Until a test scripts them, dialogs are cancelled rather than shown.
const bool g_dialogHook = [] {
    SetFileDialogHook(&AnswerDialog);
    return true;
}();

}  // namespace

// Queue and requests are shared by all objects of this class, so keep one alive at a time: making
// or destroying a second one wipes the first one's script.
ScriptedFileDialogs::ScriptedFileDialogs() {
    (void)g_dialogHook;
    g_answers.clear();
    g_requests.clear();
}

ScriptedFileDialogs::~ScriptedFileDialogs() {
    g_answers.clear();
    g_requests.clear();
}

void ScriptedFileDialogs::Answer(const QStringList& paths) {
    g_answers.push_back(paths);
}

const std::vector<FileDialogRequest>& ScriptedFileDialogs::Requests() const {
    return g_requests;
}

// A count above zero at the end of a test means fewer dialogs were opened than it scripted.
std::size_t ScriptedFileDialogs::Unanswered() const {
    return g_answers.size();
}

// ---------------------------------------------------------------------------
// Trace

namespace {

// Guards the lines, so they may be added on one thread while a test reads them on another.
std::mutex g_traceLock;
std::vector<std::string> g_traceLines;

void RecordTrace(const char* line) {
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_traceLines.emplace_back(line);
}

}  // namespace

TraceRecorder::TraceRecorder() {
    {
        // The inner block lets go of the lock before the sink is set. Lines of an earlier recorder
        // are dropped first, so none of the new ones is lost.
        std::lock_guard<std::mutex> lock(g_traceLock);
        g_traceLines.clear();
    }
    SetTraceSink(&RecordTrace);
}

TraceRecorder::~TraceRecorder() {
    // The lines stay until the next recorder clears them.
    SetTraceSink(nullptr);
}

std::vector<std::string> TraceRecorder::Lines() const {
    // Hands out a copy made under the lock, so the caller can walk it while more lines arrive.
    std::lock_guard<std::mutex> lock(g_traceLock);
    return g_traceLines;
}

int TraceRecorder::CountPrefix(const std::string& prefix) const {
    int count = 0;
    for (const std::string& line : Lines()) {
        // Searching backwards from position 0 can match just at the start of the line. An empty
        // prefix counts every line.
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Generator messages and modal dialogs

bool NotifyRecorder::Done() const {
    // Looks at the last message alone, so a 3 followed by another message no longer counts as
    // done.
    return !messages.empty() && messages.back().first == 3;
}

// Copies the two parameters, because the event does not outlive its delivery. Returning true marks
// it as handled; other events go on to QObject.
bool NotifyRecorder::event(QEvent* event) {
    if (CFrameMessageEvent::MessageOf(event->type()) == WM_FILEGEN_NOTIFY) {
        const auto* message = static_cast<const CFrameMessageEvent*>(event);
        messages.emplace_back(message->WParam(), message->LParam());
        return true;
    }
    return QObject::event(event);
}

// The time limit becomes a number of 10 ms ticks: 5000 ms gives 500. It runs from construction,
// not from the moment a dialog opens, so slow work before the dialog uses it up.
ModalWatcher::ModalWatcher(std::function<bool(QDialog*)> act, int timeoutMs)
    : m_act(std::move(act)), m_nTicksLeft(timeoutMs / 10) {
    m_nTimer = startTimer(10);
}

ModalWatcher::~ModalWatcher() {
    if (m_nTimer) {
        killTimer(m_nTimer);
    }
}

void ModalWatcher::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_nTimer) {
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    // The action is tried at each tick while a visible dialog is the active modal one, until it
    // returns true. After that the timer is stopped, so it is not called again.
    if (dialog && dialog->isVisible() && m_act(dialog)) {
        m_bActed = true;
    }
    // Ticks without a dialog count as well. With a limit under 10 ms the count starts at 0, which
    // still allows one try.
    if (m_bActed || --m_nTicksLeft <= 0) {
        killTimer(m_nTimer);
        m_nTimer = 0;
        if (!m_bActed && dialog) {
            // Never leave a test blocked in a modal loop.
            dialog->reject();
        }
    }
}

std::unique_ptr<ModalWatcher> CloseSummaryWhenComplete(bool ok, QString* log, int completions) {
    // The lambda keeps the log pointer, so the string must outlive the watcher. A count of 2 in
    // completions waits for the completion text to appear twice in the same log, for a window that
    // generates more than once.
    return std::make_unique<ModalWatcher>([ok, log, completions](QDialog* dialog) {
        auto* summary = qobject_cast<CGenSummaryDlg*>(dialog);
        if (!summary ||
            summary->Log().count(QString::fromUtf8(texts::kGenComplete)) < completions) {
            return false;
        }
        if (log) {
            *log = summary->Log();
        }
        // The log has been copied by now, as either click may close the window.
        if (ok) {
            summary->OkButton()->click();
        } else {
            summary->CancelButton()->click();
        }
        return true;
    });
}

// ---------------------------------------------------------------------------
// The frame

CaptureHome::CaptureHome() : m_oldHome(qgetenv("HOME")) {
    // The old value was saved in the initialiser list, before this line replaces it.
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // The folder is made before the settings point to it, so a capture can be written straight
    // away.
    QDir().mkpath(Folder());
    m_settings.ResetToDefaults();
    m_settings.SetCapturePath(Folder().toUtf8().constData());
}

CaptureHome::~CaptureHome() {
    // Runs before the members are destroyed, so HOME stops naming the temporary folder while that
    // still exists.
    qputenv("HOME", m_oldHome);
}

QStringList CaptureHome::CaptureFiles() const {
    // Plain files sorted by name, without subfolders; a missing folder gives an empty list.
    QStringList files = QDir(Folder()).entryList(QDir::Files, QDir::Name);
    return files;
}

MainFrameOptions TestOptions() {
    MainFrameOptions options;
    // A port looked up at each call, so tests do not depend on one fixed number being free.
    options.nListenPort = FreeLoopbackPort();
    // A path with no library behind it, so the frame runs without a provider whatever is installed
    // on the machine.
    options.strRemoteApiLibrary = "/nonexistent/libvistrel-no-provider.so";
    return options;
}

// ---------------------------------------------------------------------------
// Images

imagekit::Image ReadImage(const QString& path, int type) {
    imagekit::Image image;
    if (std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb")) {
        image.Decode(file, type);
        std::fclose(file);
    }
    // A caller who names a type gets an invalid image when the file is not of that type. Just type
    // 0 goes on to Qt, where a missing or unreadable file also ends as an invalid image.
    if (image.IsValid() || type != 0) {
        return image;
    }
    // PNG, which the kit does not read: through Qt's own reader.
    const QImage read = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (read.isNull() || !image.Create(read.width(), read.height(), 24)) {
        return image;
    }
    for (int top = 0; top < read.height(); ++top) {
        const auto* row = reinterpret_cast<const QRgb*>(read.constScanLine(top));
        for (int x = 0; x < read.width(); ++x) {
            image.SetPixelColour(x, read.height() - 1 - top,
                                 {static_cast<std::uint8_t>(qBlue(row[x])),
                                  static_cast<std::uint8_t>(qGreen(row[x])),
                                  static_cast<std::uint8_t>(qRed(row[x])), 0});
        }
    }
    return image;
}

// Returns fewer bytes when the file is shorter, and none when it cannot be opened.
QByteArray FileStart(const QString& path, int bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(bytes);
}

namespace {
imagekit::RgbQuad Colour(const imagekit::Image& image, int x, int y) {
    return image.GetPixelColour(x, y);
}
}  // namespace

::testing::AssertionResult SamePixels(const imagekit::Image& a, const imagekit::Image& b) {
    // Two invalid images do not count as equal, so a failed read on both sides cannot pass a test.
    if (!a.IsValid() || !b.IsValid()) {
        return ::testing::AssertionFailure() << "an image is empty";
    }
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return ::testing::AssertionFailure() << a.GetWidth() << "x" << a.GetHeight() << " vs "
                                             << b.GetWidth() << "x" << b.GetHeight();
    }
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            // The position reported counts y from the bottom row.
            if (!(Colour(a, x, y) == Colour(b, x, y))) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

double MeanError(const imagekit::Image& a, const imagekit::Image& b) {
    if (!a.IsValid() || !b.IsValid() || a.GetWidth() != b.GetWidth() ||
        a.GetHeight() != b.GetHeight()) {
        // The largest error a channel can have, so a "less than" check fails on missing or unequal
        // images. A "greater than" check would pass, so test validity first.
        return 255.0;
    }
    double total = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            const imagekit::RgbQuad p = Colour(a, x, y);
            const imagekit::RgbQuad q = Colour(b, x, y);
            total +=
                std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        }
    }
    // The mean over all channels: a single pixel off by 6, 3 and 0 gives 3.0.
    return total / (3.0 * a.GetWidth() * a.GetHeight());
}

// The seed moves blue by 40 and red by 70, wrapping at 256, while green depends on the row alone.
// At width 240, x 120 and seed 2, blue is 127 + 80 = 207 and red is 140 + 56 = 196.
imagekit::Image MakeImage(int width, int height, int seed) {
    imagekit::Image image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetPixelColour(x, y,
                                 {static_cast<std::uint8_t>((x * 255 / width + seed * 40) & 0xFF),
                                  static_cast<std::uint8_t>(y * 255 / height),
                                  static_cast<std::uint8_t>((seed * 70 + (x / 16) * 8) & 0xFF), 0});
        }
    }
    return image;
}

// The image comes by value, so the reduction to 8 bits that a GIF needs leaves the caller's copy
// in full colour.
bool WriteImage(imagekit::Image image, const QString& path, int type) {
    if (type == imagekit::kTypeGif) {
        ReduceTo8Bit(image);
    }
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        return false;
    }
    const bool written = image.Encode(file, type);
    // Closing comes first in the condition, so the file is closed even after a failed encode, and
    // an error in writing out the last bytes makes the result false.
    return std::fclose(file) == 0 && written;
}

// An empty result stands for a program that did not start, ran past 30 seconds, crashed or
// returned an error, but also for one that printed nothing.
QString RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

}  // namespace capturetest

namespace capturetest {

// Frames count from 0. ImageMagick writes the chosen one as a PPM to standard output, which is
// parsed here; a failure at any step returns an invalid image.
imagekit::Image ReadGifFrame(const QString& path, int index) {
    QProcess process;
    process.start(QStringLiteral("convert"),
                  {QStringLiteral("%1[%2]").arg(path).arg(index), QStringLiteral("ppm:-")});
    imagekit::Image image;
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return image;
    }
    // P6 <width> <height> <max>\n then RGB bytes, rows top-down.
    const QByteArray data = process.readAllStandardOutput();
    QList<QByteArray> fields;
    qsizetype pos = 0;
    // Collects the four header fields, so "P6\n240 320\n255\n" gives P6, 240, 320 and 255. The
    // size checks stop the loops at the end of short output.
    while (fields.size() < 4 && pos < data.size()) {
        while (pos < data.size() && (QChar(data[pos]).isSpace() || data[pos] == '#')) {
            if (data[pos] == '#') {
                // A comment (ImageMagick writes the GIF's) runs to the end of its line.
                while (pos < data.size() && data[pos] != '\n') {
                    ++pos;
                }
            } else {
                ++pos;
            }
        }
        const qsizetype start = pos;
        while (pos < data.size() && !QChar(data[pos]).isSpace()) {
            ++pos;
        }
        fields << data.mid(start, pos - start);
    }
    // Exactly one white space byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to have the value of a space or line end.
    ++pos;
    // A maximum of 255 means one byte per channel, which the offsets below rely on.
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255") {
        return image;
    }
    const int width = fields[1].toInt();
    const int height = fields[2].toInt();
    // Widened before multiplying, so large sizes do not overflow. Output with too few pixel bytes
    // is refused before any is read.
    if (data.size() - pos < static_cast<qsizetype>(width) * height * 3 ||
        !image.Create(width, height, 24)) {
        return image;
    }
    for (int top = 0; top < height; ++top) {
        for (int x = 0; x < width; ++x) {
            const auto* rgb = reinterpret_cast<const std::uint8_t*>(data.constData() + pos +
                                                                    (top * width + x) * 3);
            // PPM stores red first and the top row first; the kit takes blue first and the bottom
            // row first.
            image.SetPixelColour(x, height - 1 - top, {rgb[2], rgb[1], rgb[0], 0});
        }
    }
    return image;
}

// Gives one entry per frame when the format ends in a line break. Empty lines are dropped, so a
// frame that prints nothing shortens the list.
QStringList Identify(const QString& path, const QString& format) {
    const QString out =
        RunProgram(QStringLiteral("identify"), {QStringLiteral("-format"), format, path});
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString IdentifyVerbose(const QString& path, const QString& label) {
    const QString out = RunProgram(QStringLiteral("identify"), {QStringLiteral("-verbose"), path});
    const QString key = label + QStringLiteral(": ");
    // The first matching line wins: "Iterations: 0" gives "0". A label that is not there gives an
    // empty string, as a failed run does.
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(key)) {
            return trimmed.mid(key.size());
        }
    }
    return {};
}

}  // namespace capturetest

namespace capturetest {

// A failed ASSERT here makes the framework skip the test body. Messages are cleared last, so a
// test starts without those shown during the set-up.
void CaptureFrameTest::SetUp() {
    ASSERT_TRUE(frame.Create());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    FeedScreen(frame, screen, true);
    ASSERT_TRUE(frame.IsImageValid());
    ClearMessages();
}

void CaptureFrameTest::TearDown() {
    ClearMessages();
}

imagekit::Image CaptureFrameTest::Display() const {
    imagekit::Image display;
    // A failed copy is recorded as a test failure, but the image is still returned, so callers
    // carry on with whatever it holds.
    EXPECT_TRUE(frame.CopyDisplayImage(&display));
    return display;
}

// The pause is a little over one hundredth of a second, so two calls in a row get different file
// names.
void CaptureFrameTest::QuickCapture() {
    EXPECT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
    // Names are the time to the hundredth of a second.
    QThread::msleep(11);
}

}  // namespace capturetest
