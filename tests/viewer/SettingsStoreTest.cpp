/*
 * Runs SettingsStore against a real settings file in a home folder made for the test, and checks
 * what it reads, keeps in memory and writes back. The parameterised test stores values, calls Load
 * and compares the copied-out settings, the message boxes and the folders on disk. The other tests
 * go through the setters and Save, then inspect the file through QSettings, as raw bytes or with a
 * second store. A missing or unreadable main value makes Load fail and brings back the defaults,
 * whereas the later additions are optional. Changes reach the file on Save, or at once if the
 * store was told so.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "ViewerTestSupport.h"
#include "viewer/SettingsStore.h"

namespace {

using viewertest::ClearMessages;
using viewertest::Messages;
using viewertest::ScopedHome;

// "@HOME" in a case's texts stands for the test's home folder, "@DEFAULT"
// for the default capture path.
struct LoadCase {
    const char* name;
    std::vector<std::pair<const char*, QVariant>> stored;  // empty: no key at all
    // What Load returns. False goes with the defaults in the fields below, but true does not rule
    // out a replaced path or delay.
    bool result;
    const char* path;
    std::int32_t format;
    // Delay and loops are 16 bits wide, so a stored Loops of 32768 comes out as -32768. The 32-bit
    // format and disposal keep numbers such as -3 unchanged.
    std::int16_t delay;
    std::int16_t loops;
    std::int32_t disposal;
    int messages;               // 63009 boxes shown
    // When null, the test checks instead that the default capture folder was not created. It then
    // says nothing about other folders.
    const char* createdFolder;  // folder that exists afterwards, or null
};

// Text without a placeholder comes back unchanged, so number-like strings such as "4294967296" can
// pass through here as well.
QString Expand(const ScopedHome& home, const char* text) {
    QString s = QString::fromUtf8(text);
    s.replace("@DEFAULT", home.DefaultCapturePath());
    s.replace("@HOME", home.Path());
    return s;
}

class SettingsLoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
    // The message list is shared by the tests of the process, so a box left by an earlier case
    // would upset the count.
    void SetUp() override { ClearMessages(); }
    // gtest builds a new fixture for each case, so no settings file or folder is carried over from
    // the case before.
    ScopedHome home;
};

TEST_P(SettingsLoadTest, LoadsAsDescribed) {
    const LoadCase& c = GetParam();
    // With nothing to store, no file is written at all, which is what a first run finds.
    if (!c.stored.empty()) {
        std::vector<std::pair<QString, QVariant>> values;
        for (const auto& [name, value] : c.stored) {
            QVariant v = value;
            // Placeholders occur in strings alone. Numbers keep their own type, so the file
            // receives them just as the case gives them.
            if (v.typeId() == QMetaType::QString) {
                v = Expand(home, v.toString().toUtf8().constData());
            }
            values.emplace_back(QString::fromUtf8(name), v);
        }
        home.WriteSettings(values);
    }
    // A file in the way of a folder makes that folder impossible to create.
    QFile blocker(home.Path() + "/blocker");
    // This has to exist before Load runs: "@HOME/blocker/shots/" then fails because its parent is
    // a plain file. The other cases are not affected by it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SettingsStore store;
    // Load goes first, since the copied settings, the message boxes and the folders checked below
    // are all its results.
    EXPECT_EQ(store.Load(), c.result);
    CaptureSettings settings;
    store.CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), Expand(home, c.path));
    EXPECT_EQ(settings.ImageFormat, c.format);
    EXPECT_EQ(settings.FrameDelay, c.delay);
    EXPECT_EQ(settings.Loops, c.loops);
    EXPECT_EQ(settings.Disposal, c.disposal);
    // An ASSERT, because the lines below index the first message and must not run if the list is
    // shorter than expected.
    ASSERT_EQ(static_cast<int>(Messages().size()), c.messages);
    if (c.messages > 0) {
        EXPECT_EQ(Messages()[0].caption, "Vistrel");
        EXPECT_FALSE(Messages()[0].owned);
        EXPECT_EQ(Messages()[0].text,
                  "Failed to create quick capture directory.Quick capture to this folder:\n" +
                      home.DefaultCapturePath() + ".");
    }
    if (c.createdFolder) {
        EXPECT_TRUE(QFileInfo(Expand(home, c.createdFolder)).isDir()) << c.createdFolder;
    } else {
        EXPECT_FALSE(QFileInfo::exists(home.DefaultCapturePath()));
    }
}

// The missing and non-numeric FrameDelay cases still expect the stored folder on disk, so it is
// made before that value is read; the reset that follows does not remove it. The delay is
// range-checked at full width before it is narrowed: 65537 would become 1 in 16 bits, a valid
// delay, yet 200 is expected. Loops has no such check and simply keeps its low half. 4294967296 is
// 2 to the power 32, one more than four bytes can hold, and fails the whole load.
INSTANTIATE_TEST_SUITE_P(
    Viewer, SettingsLoadTest,
    ::testing::Values(
        LoadCase{"FirstRunNoKey", {}, false, "@DEFAULT", 2, 200, 0, 0, 0, nullptr},
        LoadCase{"AllFiveStored",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", 1},
                  {"FrameDelay", 50},
                  {"Loops", 3},
                  {"Disposal", 2}},
                 true,
                 "@HOME/shots/",
                 1,
                 50,
                 3,
                 2,
                 0,
                 "@HOME/shots"},
        LoadCase{"EmptyPathTakesTheDefaultAndCreatesIt",
                 {{"CapturePath", ""},
                  {"ImageFormat", 3},
                  {"FrameDelay", 200},
                  {"Loops", 0},
                  {"Disposal", 0}},
                 true,
                 "@DEFAULT",
                 3,
                 200,
                 0,
                 0,
                 0,
                 "@DEFAULT"},
        LoadCase{"UncreatablePathShows63009AndUsesTheDefault",
                 {{"CapturePath", "@HOME/blocker/shots/"},
                  {"ImageFormat", 2},
                  {"FrameDelay", 200},
                  {"Loops", 0},
                  {"Disposal", 0}},
                 true,
                 "@DEFAULT",
                 2,
                 200,
                 0,
                 0,
                 1,
                 "@DEFAULT"},
        LoadCase{"PathWithoutSlashIsCreatedButKeptAsStored",
                 {{"CapturePath", "@HOME/a/b"},
                  {"ImageFormat", 2},
                  {"FrameDelay", 200},
                  {"Loops", 0},
                  {"Disposal", 0}},
                 true,
                 "@HOME/a/b",
                 2,
                 200,
                 0,
                 0,
                 0,
                 "@HOME/a/b"},
        LoadCase{
            "FrameDelayMissingResetsAllFive",
            {{"CapturePath", "@HOME/shots/"}, {"ImageFormat", 1}, {"Loops", 4}, {"Disposal", 1}},
            false,
            "@DEFAULT",
            2,
            200,
            0,
            0,
            0,
            "@HOME/shots"},
        LoadCase{
            "DisposalMissingResetsAllFive",
            {{"CapturePath", "@HOME/shots/"}, {"ImageFormat", 1}, {"FrameDelay", 30}, {"Loops", 4}},
            false,
            "@DEFAULT",
            2,
            200,
            0,
            0,
            0,
            "@HOME/shots"},
        LoadCase{
            "ImageFormatMissingResetsSilently",
            {{"CapturePath", "@HOME/shots/"}, {"FrameDelay", 30}, {"Loops", 4}, {"Disposal", 1}},
            false,
            "@DEFAULT",
            2,
            200,
            0,
            0,
            0,
            nullptr},
        LoadCase{"SixteenBitFieldsReadTheLowHalf",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", 7},
                  {"FrameDelay", 32767},
                  {"Loops", 32768},
                  {"Disposal", -3}},
                 true,
                 "@HOME/shots/",
                 7,
                 32767,
                 -32768,
                 -3,
                 0,
                 "@HOME/shots"},
        // A delay the GIF options refuse (outside 1 to 32767) is read as the
        // default; the other values stand.
        LoadCase{"FrameDelayZeroIsReadAsTheDefault",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", 1},
                  {"FrameDelay", 0},
                  {"Loops", 3},
                  {"Disposal", 2}},
                 true,
                 "@HOME/shots/",
                 1,
                 200,
                 3,
                 2,
                 0,
                 "@HOME/shots"},
        LoadCase{"FrameDelayThatWouldWrapIsReadAsTheDefault",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", 1},
                  {"FrameDelay", 65537},
                  {"Loops", 3},
                  {"Disposal", 2}},
                 true,
                 "@HOME/shots/",
                 1,
                 200,
                 3,
                 2,
                 0,
                 "@HOME/shots"},
        LoadCase{"NegativeFrameDelayIsReadAsTheDefault",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", 1},
                  {"FrameDelay", 65535},
                  {"Loops", 3},
                  {"Disposal", 2}},
                 true,
                 "@HOME/shots/",
                 1,
                 200,
                 3,
                 2,
                 0,
                 "@HOME/shots"},
        LoadCase{"NumberTooWideForFourBytesFails",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", QString("4294967296")},
                  {"FrameDelay", 200},
                  {"Loops", 0},
                  {"Disposal", 0}},
                 false,
                 "@DEFAULT",
                 2,
                 200,
                 0,
                 0,
                 0,
                 nullptr},
        LoadCase{"TextThatIsNoNumberFails",
                 {{"CapturePath", "@HOME/shots/"},
                  {"ImageFormat", 1},
                  {"FrameDelay", QString("soon")},
                  {"Loops", 0},
                  {"Disposal", 0}},
                 false,
                 "@DEFAULT",
                 2,
                 200,
                 0,
                 0,
                 0,
                 "@HOME/shots"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Fixture for the tests that need more than one Load and a comparison. Each test gets its own home
// and an empty message list.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ClearMessages(); }
    ScopedHome home;
};

TEST_F(SettingsStoreTest, DefaultsAreWrittenAtExitAndTheNextStartCreatesTheFolder) {
    {
        SettingsStore store;
        // No settings exist yet, so Load reports failure, but it leaves the defaults in place for
        // Save to write.
        EXPECT_FALSE(store.Load());
        store.Save();
    }
    QSettings written(home.SettingsFile(), QSettings::NativeFormat);
    EXPECT_EQ(written.value("CapturePath").toString(), home.DefaultCapturePath());
    EXPECT_EQ(written.value("ImageFormat").toInt(), 2);
    EXPECT_EQ(written.value("FrameDelay").toInt(), 200);
    EXPECT_EQ(written.value("Loops").toInt(), 0);
    EXPECT_EQ(written.value("Disposal").toInt(), 0);
    // Neither the failed Load nor Save makes the folder. A first run leaves just the setting
    // behind.
    EXPECT_FALSE(QFileInfo::exists(home.DefaultCapturePath()));

    SettingsStore next;
    // Now the five values are all in the file, so the same defaults count as stored settings and
    // Load creates their folder without a message.
    EXPECT_TRUE(next.Load());
    EXPECT_TRUE(QFileInfo(home.DefaultCapturePath()).isDir());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SettingsStoreTest, SavesSixteenBitFieldsSignExtendedAndFormatUnchecked) {
    SettingsStore store;
    store.Load();
    store.SetImageFormat(7);
    // The members are delay, loops and disposal. The delay of -5 is refused on its own, while 12
    // and 1 from the same call are taken.
    store.SetGifOptions({-5, 12, 1});
    store.SetCapturePath("/somewhere/else/");
    store.Save();
    // The raw text is examined rather than a parsed value, so the sign and the form of each number
    // are checked as they stand in the file.
    QByteArray bytes = home.ReadSettingsBytes();
    EXPECT_TRUE(bytes.contains("ImageFormat=7")) << bytes.constData();
    // The refused delay was never stored: the default stands.
    EXPECT_TRUE(bytes.contains("FrameDelay=200")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Loops=12")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Disposal=1")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("CapturePath=/somewhere/else/")) << bytes.constData();

    // 65535 (a delay of -1 in 16 bits) is not written back: it was read as
    // the default. Loops 65535 reads back as -1 and is written back as -1.
    home.WriteSettings({{"CapturePath", home.Path() + "/s/"},
                        {"ImageFormat", 2},
                        {"FrameDelay", 65535},
                        {"Loops", 65535},
                        {"Disposal", 0}});
    SettingsStore reader;
    ASSERT_TRUE(reader.Load());
    // Saving straight after loading shows what the store made of the values: the unusable delay is
    // replaced in the file by 200, and Loops, 0xFFFF in 16 bits, becomes -1.
    reader.Save();
    bytes = home.ReadSettingsBytes();
    EXPECT_TRUE(bytes.contains("FrameDelay=200")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Loops=-1")) << bytes.constData();
}

TEST_F(SettingsStoreTest, StringsUpTo1023BytesAreReadAndCutTo259) {
    const QString prefix = home.Path() + "/";
    // The filler takes up what the home path leaves: 1022 bytes with the prefix, plus the closing
    // slash.
    const QString fits = prefix + QString(1022 - prefix.size(), 'p') + "/";  // 1023 bytes
    // QString counts UTF-16 units, not bytes. The two agree for ASCII alone, so this stops the
    // test if the home path holds anything else.
    ASSERT_EQ(fits.toUtf8().size(), 1023);
    home.WriteSettings({{"CapturePath", fits},
                        {"ImageFormat", 1},
                        {"FrameDelay", 200},
                        {"Loops", 0},
                        {"Disposal", 0}});
    SettingsStore store;
    EXPECT_TRUE(store.Load());
    CaptureSettings settings;
    store.CopyOut(&settings);
    // Cut, the path still names a folder.
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), fits.left(258) + "/");
    EXPECT_EQ(settings.ImageFormat, 1);
    // No message means that the folder could be created, so the load did not have to fall back to
    // the default path.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SettingsStoreTest, StringsOverTheBufferFailAndResetEverything) {
    const QString prefix = home.Path() + "/";
    // One filler character more than in the test above, which is enough to turn a path that is cut
    // into one that is refused.
    const QString tooLong = prefix + QString(1023 - prefix.size(), 'p') + "/";  // 1024 bytes
    ASSERT_EQ(tooLong.toUtf8().size(), 1024);
    home.WriteSettings({{"CapturePath", tooLong},
                        {"ImageFormat", 1},
                        {"FrameDelay", 20},
                        {"Loops", 0},
                        {"Disposal", 0}});
    SettingsStore store;
    // An overlong string counts as a failed read, not as something to shorten, and so the valid
    // format 1 and delay 20 are lost with it.
    EXPECT_FALSE(store.Load());
    CaptureSettings settings;
    store.CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), home.DefaultCapturePath());
    EXPECT_EQ(settings.ImageFormat, 2);
    EXPECT_EQ(settings.FrameDelay, 200);
}

TEST_F(SettingsStoreTest, SetGifOptionsReplacesNegativeValuesByZeroAndKeepsADelayBelowOne) {
    SettingsStore store;
    store.ResetToDefaults();
    // The three values are treated differently: the delay is refused and 200 stays, while loops
    // and disposal are raised to 0.
    store.SetGifOptions({-5, -1, -3});
    CaptureSettings settings;
    store.CopyOut(&settings);
    EXPECT_EQ(settings.FrameDelay, 200);
    EXPECT_EQ(settings.Loops, 0);
    EXPECT_EQ(settings.Disposal, 0);
    store.SetGifOptions({150, 2, 1});
    store.CopyOut(&settings);
    EXPECT_EQ(settings.FrameDelay, 150);
    EXPECT_EQ(settings.Loops, 2);
    EXPECT_EQ(settings.Disposal, 1);
    // A refused delay leaves the current value, here 150, and not the default of 200.
    store.SetGifOptions({0, 2, 1});
    store.CopyOut(&settings);
    EXPECT_EQ(settings.FrameDelay, 150);
    store.CopyOut(nullptr);  // ignored
}

TEST_F(SettingsStoreTest, SetCapturePathCutsTo259BytesAtACharacterBoundary) {
    SettingsStore store;
    // 301 bytes in all, so the path has to lose 42 of them to come down to 259.
    const std::string ascii = "/" + std::string(299, 'a') + "/";
    store.SetCapturePath(ascii.c_str());
    CaptureSettings settings;
    store.CopyOut(&settings);
    // The cut keeps the trailing separator: captures land inside the folder.
    EXPECT_EQ(std::string(settings.CapturePath), ascii.substr(0, 258) + "/");

    // 257 bytes and then a two-byte character: the character does not fit.
    const std::string mixed = "/" + std::string(256, 'b') + "\xC3\xA9" + "tail/";
    store.SetCapturePath(mixed.c_str());
    store.CopyOut(&settings);
    // One byte of the 259 is kept for the separator, which leaves 258. The 257 bytes before the
    // character fit, but with its two bytes they would make 259, so it is dropped whole and the
    // result is 258 bytes long. Splitting it would leave invalid UTF-8.
    EXPECT_EQ(std::string(settings.CapturePath), "/" + std::string(256, 'b') + "/");

    // A path that fits is kept as it is, with or without its separator.
    store.SetCapturePath("/short/path");
    store.CopyOut(&settings);
    EXPECT_STREQ(settings.CapturePath, "/short/path");
}

// Captures are pictures: the default is in the pictures folder, the one the
// user's folder settings name (XDG_PICTURES_DIR) or ~/Pictures.
TEST_F(SettingsStoreTest, DefaultCapturePathIsThePicturesFolderAndVistrel) {
    char buffer[kCapturePathSize];
    // A static function, so the default can be asked for without a store and without loading
    // anything.
    EXPECT_TRUE(SettingsStore::GetDefaultCapturePath(buffer));
    EXPECT_EQ(QString::fromUtf8(buffer), home.Path() + "/Pictures/Vistrel/");

    QFile dirs(home.Path() + "/.config/user-dirs.dirs");
    // The folder must exist before the file in it can be opened for writing.
    ASSERT_TRUE(QDir().mkpath(home.Path() + "/.config"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    dirs.close();
    // The same call now gives another answer, so the folder configuration has to be looked up on
    // each call; a value remembered from the first call would fail here.
    EXPECT_TRUE(SettingsStore::GetDefaultCapturePath(buffer));
    EXPECT_EQ(QString::fromUtf8(buffer), home.Path() + "/Bilder/Vistrel/");
}

// A capture folder stored by a version whose default was the documents
// folder stays the setting: only a first run gets the pictures folder.
TEST_F(SettingsStoreTest, AStoredCaptureFolderInDocumentsIsKept) {
    const QString documents = home.Path() + "/Documents/Vistrel/";
    home.WriteSettings({{"CapturePath", documents},
                        {"ImageFormat", 2},
                        {"FrameDelay", 200},
                        {"Loops", 0},
                        {"Disposal", 0}});
    SettingsStore store;
    EXPECT_TRUE(store.Load());
    CaptureSettings settings;
    store.CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), documents);
    store.Save();
    // Read back through a separate QSettings to show that Save wrote the stored folder again and
    // not the present default.
    EXPECT_EQ(QSettings(home.SettingsFile(), QSettings::NativeFormat).value("CapturePath"),
              documents);
    // Loading creates the folder that the setting names, and must not make the default one beside
    // it.
    EXPECT_FALSE(QFileInfo::exists(home.Path() + "/Pictures"));
}

TEST_F(SettingsStoreTest, EnsureCaptureFolderCases) {
    SettingsStore store;
    store.SetCapturePath("");
    // An empty path names no folder and is reported as a failure instead of being replaced by the
    // default.
    EXPECT_FALSE(store.EnsureCaptureFolder());
    store.SetCapturePath("/");
    // The root has no level to create and exists already, which counts as success.
    EXPECT_TRUE(store.EnsureCaptureFolder());
    store.SetCapturePath((home.Path() + "/x/y/z/").toUtf8().constData());
    // Three levels are missing here, and a single call makes them all.
    EXPECT_TRUE(store.EnsureCaptureFolder());
    EXPECT_TRUE(QFileInfo(home.Path() + "/x/y/z").isDir());
    EXPECT_TRUE(store.EnsureCaptureFolder());  // all levels exist already
    QFile file(home.Path() + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    store.SetCapturePath((home.Path() + "/file/sub/").toUtf8().constData());
    // The file stands where a parent folder is needed, so "sub" cannot be created below it.
    EXPECT_FALSE(store.EnsureCaptureFolder());
    // A path naming an existing file is no folder.
    store.SetCapturePath((home.Path() + "/file").toUtf8().constData());
    int error = 0;
    EXPECT_FALSE(store.EnsureCaptureFolder(&error));
    // The path exists, so testing for existence alone would not do. The caller gets ENOTDIR as the
    // reason.
    EXPECT_EQ(error, ENOTDIR);
    store.SetCapturePath((home.Path() + "/x/").toUtf8().constData());
    EXPECT_TRUE(store.EnsureCaptureFolder(&error));
    // The variable still held ENOTDIR from the call before, so success has to set it to 0 and not
    // just leave it alone.
    EXPECT_EQ(error, 0);
}

TEST_F(SettingsStoreTest, ARelativeCapturePathIsTakenFromTheHomeFolder) {
    SettingsStore store;
    CaptureSettings settings;
    // One path relative to the home folder, one with a leading tilde and one absolute path. The
    // first two become absolute as soon as they are set, and the third is kept as it is.
    for (const auto& [typed, stored] : std::vector<std::pair<std::string, QString>>{
             {"shots/", home.Path() + "/shots/"},
             {"~/pictures/shots/", home.Path() + "/pictures/shots/"},
             {"/abs/shots/", "/abs/shots/"}}) {
        store.SetCapturePath(typed.c_str());
        store.CopyOut(&settings);
        EXPECT_EQ(QString::fromUtf8(settings.CapturePath), stored) << typed;
    }
    // Stored relative: the same on load, and the folder is made there.
    home.WriteSettings({{"CapturePath", "relative/caps/"},
                        {"ImageFormat", 1},
                        {"FrameDelay", 200},
                        {"Loops", 0},
                        {"Disposal", 0}});
    // Moves the working directory away, so that a path resolved against it instead of against the
    // home folder would end up elsewhere and fail the checks below.
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    EXPECT_TRUE(store.Load());
    store.CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), home.Path() + "/relative/caps/");
    EXPECT_TRUE(QFileInfo(home.Path() + "/relative/caps").isDir());
}

TEST_F(SettingsStoreTest, ResetToDefaultsTouchesNoFile) {
    SettingsStore store;
    store.ResetToDefaults();
    CaptureSettings settings;
    store.CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), home.DefaultCapturePath());
    // The defaults are set in memory alone: neither the settings file nor the capture folder may
    // appear.
    EXPECT_FALSE(QFileInfo::exists(home.SettingsFile()));
    EXPECT_FALSE(QFileInfo::exists(home.DefaultCapturePath()));
}

}  // namespace

namespace {

// The two optional values of the live link: missing ones keep their defaults
// (and do not make Load fail); both survive a save and the next start.
TEST_F(SettingsStoreTest, OtherComputersAndAlwaysAcceptedDevicesAreOptionalAndKept) {
    {
        SettingsStore store;
        // The result is not checked: on a first run it is false, and what matters here is that the
        // optional values have their defaults.
        store.Load();
        EXPECT_TRUE(store.AcceptsOtherComputers());
        EXPECT_TRUE(store.TrustedDevices().empty());
        store.Save();
    }
    SettingsStore second;
    // True because the first store saved the five main values.
    EXPECT_TRUE(second.Load());
    second.SetAcceptOtherComputers(false);
    second.AddTrustedDevice("10.9.0.1");
    second.AddTrustedDevice("192.168.1.20");
    // A repeated address must not be stored twice. The list keeps the order in which addresses
    // were first added.
    second.AddTrustedDevice("10.9.0.1");
    second.Save();
    QSettings written(home.SettingsFile(), QSettings::NativeFormat);
    EXPECT_EQ(written.value("AcceptOtherComputers").toInt(), 0);
    // The list is stored as one string, with the addresses separated by semicolons.
    EXPECT_EQ(written.value("TrustedDevices").toString(), "10.9.0.1;192.168.1.20");

    SettingsStore third;
    EXPECT_TRUE(third.Load());
    EXPECT_FALSE(third.AcceptsOtherComputers());
    EXPECT_EQ(third.TrustedDevices(), (std::vector<std::string>{"10.9.0.1", "192.168.1.20"}));
}

// Each device's view is kept under its own group, whatever its name holds,
// beside the five settings, which stay as they were.
TEST_F(SettingsStoreTest, EachDevicesViewIsKeptUnderItsName) {
    // The names hold characters that matter in a settings key or file, such as the slash, the
    // semicolon and the percent sign. The last row also has a negative position.
    const struct {
        const char* device;
        DeviceView view;
    } rows[] = {
        {"root@device:2222", {2, 90, true, false, false, true, 10, 20, 300, 400}},
        {"127.0.0.1 (240x320)", {3, 270, false, true, true, false, 0, 0, 0, 0}},
        {"a/b;c%d", {1, 180, false, false, true, true, -5, 7, 100, 80}},
    };
    {
        SettingsStore store;
        store.Load();
        for (const auto& row : rows) {
            store.SetDeviceView(row.device, row.view);
        }
        EXPECT_TRUE(store.Save());
    }
    QSettings written(home.SettingsFile(), QSettings::NativeFormat);
    // The name is percent-encoded before it becomes part of the key. A plain slash would be taken
    // by QSettings for another group level, and "%" itself turns into "%25" so that no two names
    // can meet in one key.
    EXPECT_EQ(written.value("Devices/root%40device%3A2222/Zoom").toInt(), 2);
    EXPECT_EQ(written.value("Devices/a%2Fb%3Bc%25d/Geometry").toString(), "-5,7,100,80");
    EXPECT_EQ(written.value("ImageFormat").toInt(), 2);

    SettingsStore again;
    EXPECT_TRUE(again.Load());
    for (const auto& row : rows) {
        DeviceView view;
        // An ASSERT, since the comparisons below mean nothing if the view was not found and filled
        // in.
        ASSERT_TRUE(again.FindDeviceView(row.device, &view)) << row.device;
        EXPECT_EQ(view.nZoom, row.view.nZoom) << row.device;
        EXPECT_EQ(view.nRotation, row.view.nRotation) << row.device;
        EXPECT_EQ(view.bFullScreen, row.view.bFullScreen) << row.device;
        EXPECT_EQ(view.bAlwaysOnTop, row.view.bAlwaysOnTop) << row.device;
        EXPECT_EQ(view.bAutoSize, row.view.bAutoSize) << row.device;
        EXPECT_EQ(view.bGeometry, row.view.bGeometry) << row.device;
        // The position and size are compared as a single text, in the form they have in the file.
        EXPECT_EQ(GeometryText(view), GeometryText(row.view)) << row.device;
    }
    DeviceView unknown;
    EXPECT_FALSE(again.FindDeviceView("never seen", &unknown));
}

// Every write that fails is noted; the user is to be told once a run.
TEST_F(SettingsStoreTest, AWriteThatFailsIsToldOnce) {
    SettingsStore store;
    store.Load();
    // This first save has to succeed: it creates the file and its folder, which the steps below
    // need.
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(store.TakeWriteFailureNotice().empty());
    const QByteArray before = home.ReadSettingsBytes();
    // Changes memory alone, as this store was not asked to write at once. It gives the failing
    // saves something that could be lost.
    store.SetImageFormat(3);
    {
        // The folder is locked, not the file, because a file that is replaced whole needs write
        // permission in its folder. The inner block ends the lock before the last save.
        viewertest::ReadOnlyFolder readOnly(QFileInfo(home.SettingsFile()).absolutePath());
        ASSERT_TRUE(readOnly.Ok());
        EXPECT_FALSE(store.Save());
        // The second failure must not bring a second notice.
        EXPECT_FALSE(store.Save());
    }
    const std::string notice = store.TakeWriteFailureNotice();
    EXPECT_EQ(notice, ("Failed to save the settings to " + home.SettingsFile() +
                       ".\nPermission denied\nThe settings changed in this run are lost.")
                          .toStdString());
    // Taking the notice also uses it up.
    EXPECT_TRUE(store.TakeWriteFailureNotice().empty());
    // The failed saves left the old contents whole, neither emptied nor partly written.
    EXPECT_EQ(home.ReadSettingsBytes(), before);
    // With the folder writable again the values go in.
    EXPECT_TRUE(store.Save());
    // The changed format stayed in memory through both failures, so a later save still brings it
    // into the file.
    EXPECT_TRUE(home.ReadSettingsBytes().contains("ImageFormat=3"));
}

// A store asked to write its changes at once: each change is in the file
// before the next statement runs, the file replaced whole (a second name for
// the old file keeps the old text) with no temporary file left behind; a set
// that changes nothing does not write. Without that, the store writes only
// when told (Save).
ino_t Inode(const QString& file) {
    struct stat info {};
    // Returns 0 if the file cannot be examined. A file put in place of another that still exists
    // has a different number, which is how the test below notices a replacement.
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
}

struct ChangeCase {
    const char* name;
    // Called twice in a row on the same store, so it must set fixed values: the second call has to
    // be a change that changes nothing.
    std::function<void(SettingsStore&)> change;
    // Text that must be missing from the file before the change and present after it. The cases
    // share one store, so it must not result from an earlier case either.
    const char* written;
};

TEST_F(SettingsStoreTest, ChangesAreWrittenAtOnceAndTheFileIsReplacedWhole) {
    const DeviceView view{2, 90, false, false, true, true, 10, 20, 600, 500};
    const std::vector<ChangeCase> cases = {
        {"format", [](SettingsStore& s) { s.SetImageFormat(kImageFormatPng); }, "ImageFormat=4"},
        {"folder", [](SettingsStore& s) { s.SetCapturePath("/elsewhere/shots/"); },
         "CapturePath=/elsewhere/shots/"},
        {"gif",
         [](SettingsStore& s) {
             s.SetGifOptions({75, 4, 2});
         },
         "FrameDelay=75"},
        {"others", [](SettingsStore& s) { s.SetAcceptOtherComputers(false); },
         "AcceptOtherComputers=0"},
        {"trusted", [](SettingsStore& s) { s.AddTrustedDevice("192.0.2.7"); },
         "TrustedDevices=192.0.2.7"},
        {"smooth", [](SettingsStore& s) { s.SetSmoothScaling(true); }, "SmoothScaling=1"},
        {"device", [&](SettingsStore& s) { s.SetDeviceView("handheld", view); }, "Rotation=90"},
    };
    {
        SettingsStore first;
        first.Load();
        // Puts a complete file in place, so that there is something to link to and the next
        // store's Load succeeds.
        ASSERT_TRUE(first.Save());
    }
    SettingsStore store;
    ASSERT_TRUE(store.Load());
    // Switched on after Load, so the writes seen below come from the setters.
    store.SetSaveOnChange(true);
    // Outside the settings folder, whose listing below allows a single file, but still in the
    // test's home.
    const QString second = home.Path() + "/second-name.conf";
    for (const ChangeCase& c : cases) {
        // link() fails if the new name exists, so the one from the previous case has to go. In the
        // first round there is nothing to remove, and the result is ignored.
        QFile::remove(second);
        // A hard link holds on to the old file. If the store replaces the file, this name still
        // shows the old text; if it wrote in place, both names would show the new one.
        ASSERT_EQ(::link(QFile::encodeName(home.SettingsFile()).constData(),
                         QFile::encodeName(second).constData()),
                  0);
        const QByteArray before = home.ReadSettingsBytes();
        // Without this check, text already in the file would let a change that was never written
        // pass.
        ASSERT_FALSE(before.contains(c.written)) << c.name;
        c.change(store);
        const QByteArray after = home.ReadSettingsBytes();
        EXPECT_TRUE(after.contains(c.written)) << c.name << ": " << after.constData();
        QFile old(second);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), before) << c.name << ": the file was rewritten in place";
        // Hidden files are listed too, because a temporary file may well have a name that starts
        // with a dot.
        const QStringList names = QDir(QFileInfo(home.SettingsFile()).path())
                                      .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(names, QStringList{QStringLiteral("Vistrel.conf")}) << c.name;
        // The same value again writes nothing.
        const QDateTime written = QFileInfo(home.SettingsFile()).lastModified();
        // Both the number and the time are compared: a replacement shows in the number, and a
        // rewrite in place in the time. The time alone could miss a write that follows very
        // quickly.
        const ino_t inode = Inode(home.SettingsFile());
        c.change(store);
        EXPECT_EQ(Inode(home.SettingsFile()), inode) << c.name;
        EXPECT_EQ(QFileInfo(home.SettingsFile()).lastModified(), written) << c.name;
    }

    // Not asked to: nothing is written until Save.
    SettingsStore quiet;
    ASSERT_TRUE(quiet.Load());
    const QByteArray before = home.ReadSettingsBytes();
    // The file holds format 4 from the first case above, so 3 is a real change that would show if
    // it were written.
    quiet.SetImageFormat(kImageFormatGif);
    EXPECT_EQ(home.ReadSettingsBytes(), before);
    ASSERT_TRUE(quiet.Save());
    EXPECT_TRUE(home.ReadSettingsBytes().contains("ImageFormat=3"));
}

}  // namespace
