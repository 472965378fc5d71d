// CRapiLink against the scripted provider (exact remote calls), incomplete
// and missing providers, and the real provider found beside the program.
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/deploy/DeployTestSupport.h"
#include "tests/deploy/FakeProviderControl.h"
#include "viewer/deploy/RapiLink.h"

namespace {

// The control object and every fake link open this one path, so dlopen hands both the same loaded
// library and the log read here is the log the link wrote.
const std::string kFake = FAKE_PROVIDER_PATH;

// RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so
// asking does not load it. A successful ask still adds a reference, which has to be given back, or
// the library would stay loaded because of the check itself.
bool IsLibraryLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

class RapiLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset and Log call through the looked-up pointers without checking them, so a provider
        // that did not open has to stop the test here.
        ASSERT_TRUE(m_control.Valid()) << kFake << ": " << ::dlerror();
        m_control.Reset(m_device);
    }
    // A loaded link on the scripted device; the log starts empty.
    std::unique_ptr<CRapiLink> LoadedLink(const FakeDevice& device = FakeDevice{}) {
        auto link = std::make_unique<CRapiLink>(kFake);
        // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(link->Load());
        m_control.Reset(device);
        return link;
    }

    FakeDevice m_device;
    // This handle outlives each link a test makes, which keeps the library and its log in memory
    // after the link has unloaded or been destroyed.
    FakeProviderControl m_control{kFake};
};

// Without a provider every operation answers 1, the size query included: 0 from it would read as
// "the file is missing", the answer FileSizeOfAMissingFileIsZeroWithNoFurtherCall expects.
TEST_F(RapiLinkTest, NotLoadedEveryOperationReturnsOneWithoutACall) {
    CRapiLink link(kFake);
    EXPECT_FALSE(link.IsLoaded());
    EXPECT_EQ(link.Connect(), 1);
    EXPECT_EQ(link.GetRemoteFileSize("\\windows\\cevistrel.exe"), 1u);
    EXPECT_EQ(link.WriteRemoteFile("\\Vistrel.cab", "x", 1), 1u);
    EXPECT_EQ(link.StartRemoteProcess("wceload.exe", "\\Vistrel.cab"), 1u);
    link.Disconnect();
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(m_control.Log(), "");
}

// A second Load on a loaded link succeeds, and a second Unload does nothing. After Unload the link
// behaves as if it had never been loaded, so Connect answers 1 and logs nothing.
TEST_F(RapiLinkTest, LoadAndUnload) {
    CRapiLink link(kFake);
    ASSERT_TRUE(link.Load());
    EXPECT_TRUE(link.IsLoaded());
    EXPECT_TRUE(link.Load());  // already loaded
    link.Unload();
    EXPECT_FALSE(link.IsLoaded());
    link.Unload();  // safe when not loaded
    EXPECT_EQ(link.Connect(), 1);
    EXPECT_EQ(m_control.Log(), "");
}

TEST_F(RapiLinkTest, MissingLibraryIsNotLoaded) {
    TempFolder folder;
    CRapiLink link(folder.Path() + "/librapi.so");
    EXPECT_FALSE(link.Load());
    EXPECT_FALSE(link.IsLoaded());
}

TEST(RapiLinkDefaultSearch, FindsTheProviderBesideTheProgram) {
    // Tests are built into <build>/bin, beside the provider.
    const std::string provider = BuildBinPath("librapi.so");
    ASSERT_TRUE(PathExists(provider));
    // If something had loaded the provider earlier, the check after Load would pass whatever the
    // link found, and the one after Unload would fail.
    ASSERT_FALSE(IsLibraryLoaded(provider));
    CRapiLink link;
    ASSERT_TRUE(link.Load());
    EXPECT_TRUE(IsLibraryLoaded(provider));
    link.Unload();
    // Nothing else in this test holds the library, so its absence shows that Unload gave up the
    // link's only reference.
    EXPECT_FALSE(IsLibraryLoaded(provider));
}

// ---------------------------------------------------------------------------
// Providers with one of the eleven functions missing.

class IncompleteProviderTest : public ::testing::TestWithParam<const char*> {};

// Load opens such a library successfully and fails only when a function cannot be found. The
// IsLibraryLoaded check proves that this failure path also closes the handle.
TEST_P(IncompleteProviderTest, CountsAsMissingAndIsReleased) {
    const std::string path =
        std::string(INCOMPLETE_PROVIDER_DIR) + "/" + GetParam() + "/librapi.so";
    ASSERT_TRUE(PathExists(path));
    CRapiLink link(path);
    EXPECT_FALSE(link.Load());
    EXPECT_FALSE(link.IsLoaded());
    EXPECT_FALSE(IsLibraryLoaded(path));
    EXPECT_EQ(link.Connect(), 1);
    EXPECT_EQ(link.StartRemoteProcess("wceload.exe", "\\Vistrel.cab"), 1u);
}

// Each function name is also the name of the folder holding the provider that lacks it, so a name
// added to the list needs a matching folder or the PathExists assertion fails.
INSTANTIATE_TEST_SUITE_P(EachFunction, IncompleteProviderTest,
                         ::testing::ValuesIn(kRemoteApiFunctionNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Without") + info.param;
                         });

// ---------------------------------------------------------------------------
// Connect and Disconnect.

struct ConnectCase {
    const char* name;
    std::int32_t bSignalEvent;
    std::int32_t nInitResult;
    int expected;
    const char* log;
};

// gtest finds this by argument type when it prints a parameter; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

// RapiLinkTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class RapiLinkConnectTest : public RapiLinkTest,
                            public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(RapiLinkConnectTest, OpensOrAbandonsTheAttempt) {
    FakeDevice device;
    device.bSignalEvent = GetParam().bSignalEvent;
    device.nInitResult = GetParam().nInitResult;
    auto link = LoadedLink(device);
    // Taken after LoadedLink, so the time spent loading the library does not count towards the
    // wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->Connect(), GetParam().expected);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_EQ(m_control.Log(), GetParam().log);
    EXPECT_EQ(link->IsConnected(), GetParam().expected == 0);
    if (!GetParam().bSignalEvent) {
        // The whole wait, and not much more.
        EXPECT_GE(elapsed, CRapiLink::kConnectTimeoutMs - 10);
        // Only the NoAnswer case gets here. The lower bound forgives 10 ms of timer and rounding
        // error, and the upper one leaves 3 s for a busy machine.
        EXPECT_LT(elapsed, CRapiLink::kConnectTimeoutMs + 3000);
    }
}

// Refused and NoAnswer both end with CeRapiUninit, so Connect itself closes a failed attempt.
// NoAnswer carries CE_RAPI_OK and still expects 1: without the event the result does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RapiLinkConnectTest,
    ::testing::Values(
        ConnectCase{"Answered", 1, CE_RAPI_OK, 0, "CeRapiInitEx 12 -1 0\n"},
        ConnectCase{"Refused", 1, CE_RAPI_E_NO_DEVICE, 1, "CeRapiInitEx 12 -1 0\nCeRapiUninit\n"},
        ConnectCase{"NoAnswer", 0, CE_RAPI_OK, 1, "CeRapiInitEx 12 -1 0\nCeRapiUninit\n"}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });

// The log shows the record as it was passed in. If the second attempt reused the first one's
// record, its line would carry the old event descriptor and the refusal instead of -1 and 0.
TEST_F(RapiLinkTest, EachAttemptStartsFromAClearedRecord) {
    FakeDevice refused;
    refused.nInitResult = CE_RAPI_E_NO_DEVICE;
    auto link = LoadedLink(refused);
    EXPECT_EQ(link->Connect(), 1);
    EXPECT_EQ(link->Connect(), 1);
    EXPECT_EQ(m_control.Log(),
              "CeRapiInitEx 12 -1 0\nCeRapiUninit\nCeRapiInitEx 12 -1 0\nCeRapiUninit\n");
}

// CeRapiUninit must pair with an open link: none is logged before Connect, and two calls to
// Disconnect after it log just one.
TEST_F(RapiLinkTest, DisconnectClosesAnOpenLinkOnce) {
    auto link = LoadedLink();
    link->Disconnect();
    EXPECT_EQ(m_control.Log(), "");
    ASSERT_EQ(link->Connect(), 0);
    link->Disconnect();
    link->Disconnect();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(m_control.Log(), "CeRapiInitEx 12 -1 0\nCeRapiUninit\n");
}

TEST_F(RapiLinkTest, DestructorClosesTheLink) {
    {
        // The inner scope destroys the link before the log is read.
        auto link = LoadedLink();
        ASSERT_EQ(link->Connect(), 0);
    }
    EXPECT_EQ(m_control.Log(), "CeRapiInitEx 12 -1 0\nCeRapiUninit\n");
}

// ---------------------------------------------------------------------------
// The three remote operations.

TEST_F(RapiLinkTest, FileSizeOfAMissingFileIsZeroWithNoFurtherCall) {
    // The link is loaded but not connected here, as in the tests below: the operations need only
    // the provider's functions. A failed open gives no handle, so nothing is closed, and the
    // device error is not asked for.
    auto link = LoadedLink();
    EXPECT_EQ(link->GetRemoteFileSize("\\windows\\cevistrel.exe"), 0u);
    EXPECT_EQ(m_control.Log(), "CeCreateFile \\windows\\cevistrel.exe 80000000 1 3 80\n");
}

TEST_F(RapiLinkTest, FileSizeOfAnExistingFile) {
    FakeDevice device;
    device.bAgentPresent = 1;
    device.nAgentSize = 46592;
    auto link = LoadedLink(device);
    EXPECT_EQ(link->GetRemoteFileSize("\\windows\\cevistrel.exe"), 46592u);
    EXPECT_EQ(m_control.Log(),
              "CeCreateFile \\windows\\cevistrel.exe 80000000 1 3 80\n"
              "CeGetFileSize 3\n"
              "CeCloseHandle 3\n");
}

// All 70000 bytes must go out in a single CeWriteFile. The fake keeps just the last write, so a
// transfer split into pieces would also fail the comparison of the contents.
TEST_F(RapiLinkTest, WriteCreatesANewFileWithOneWrite) {
    auto link = LoadedLink();
    const std::string bytes(70000, 'c');
    EXPECT_EQ(link->WriteRemoteFile("\\Vistrel.cab", bytes.data(), 70000), 0u);
    EXPECT_EQ(m_control.Log(),
              "CeCreateFile \\Vistrel.cab 40000000 2 1 80\n"
              "CeWriteFile 4 70000\n"
              "CeCloseHandle 4\n");
    EXPECT_EQ(m_control.Written(), bytes);
}

// Creation mode 1 makes a new file or fails, so an existing cabinet is never overwritten. No
// handle was opened, hence no CeCloseHandle.
TEST_F(RapiLinkTest, WriteOntoAnExistingFileReturnsTheDeviceErrorAndWritesNothing) {
    FakeDevice device;
    device.bCabinetPresent = 1;
    auto link = LoadedLink(device);
    EXPECT_EQ(link->WriteRemoteFile("\\Vistrel.cab", "cab", 3), CE_ERROR_FILE_EXISTS);
    EXPECT_EQ(m_control.Log(),
              "CeCreateFile \\Vistrel.cab 40000000 2 1 80\n"
              "CeGetLastError\n");
}

TEST_F(RapiLinkTest, AFailedWriteIsReportedWithTheDeviceError) {
    FakeDevice device;
    device.nWriteError = CE_ERROR_DISK_FULL;
    auto link = LoadedLink(device);
    EXPECT_EQ(link->WriteRemoteFile("\\Vistrel.cab", "cab", 3), CE_ERROR_DISK_FULL);
    // The error is fetched before the handle is closed, because a later remote call could replace
    // it. The handle is closed even though the write failed.
    EXPECT_EQ(m_control.Log(),
              "CeCreateFile \\Vistrel.cab 40000000 2 1 80\n"
              "CeWriteFile 4 3\n"
              "CeGetLastError\n"
              "CeCloseHandle 4\n");
}

// Only the agent's start is scripted to fail, so the installer's start returns 0 and is not
// followed by CeGetLastError.
TEST_F(RapiLinkTest, StartReturnsZeroOrTheDeviceError) {
    FakeDevice device;
    device.nAgentStartError = CE_ERROR_FILE_NOT_FOUND;
    auto link = LoadedLink(device);
    EXPECT_EQ(link->StartRemoteProcess("wceload.exe", "\\Vistrel.cab"), 0u);
    EXPECT_EQ(link->StartRemoteProcess("\\windows\\cevistrel.exe", "/LAUNCHBYPC"),
              CE_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_control.Log(),
              "CeCreateProcess wceload.exe \\Vistrel.cab\n"
              "CeCreateProcess \\windows\\cevistrel.exe /LAUNCHBYPC\n"
              "CeGetLastError\n");
}

TEST_F(RapiLinkTest, StringsAreConvertedToUtf16) {
    auto link = LoadedLink();
    link->GetRemoteFileSize("\\Ger\xC3\xA4te\\\xF0\x9F\x93\xB1.txt");
    // The two bytes C3 A4 become the single unit 00e4. The four-byte character U+1F4F1 becomes the
    // surrogate pair d83d dcf1. The extra backslash before ud83d is the path's own separator.
    EXPECT_EQ(m_control.Log(), "CeCreateFile \\Ger\\u00e4te\\\\ud83d\\udcf1.txt 80000000 1 3 80\n");
}

TEST_F(RapiLinkTest, StringsLongerThanTheBufferAreNotPassedOn) {
    auto link = LoadedLink();
    // One backslash plus kMaxWideChars - 2 letters is kMaxWideChars - 1 units, which leaves
    // exactly one for the terminating null. One more letter no longer fits.
    const std::string fits = "\\" + std::string(CRapiLink::kMaxWideChars - 2, 'a');
    const std::string tooLong = fits + "a";
    // A size query has no way to report an error, so a path that is too long looks like a missing
    // file; the other two operations return the range error. None of the three reaches the
    // provider.
    EXPECT_EQ(link->GetRemoteFileSize(tooLong.c_str()), 0u);
    EXPECT_EQ(link->WriteRemoteFile(tooLong.c_str(), "x", 1), CE_ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(link->StartRemoteProcess("wceload.exe", tooLong.c_str()),
              CE_ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(m_control.Log(), "");
    link->GetRemoteFileSize(fits.c_str());
    EXPECT_EQ(m_control.Log(), "CeCreateFile " + fits + " 80000000 1 3 80\n");
}

}  // namespace
