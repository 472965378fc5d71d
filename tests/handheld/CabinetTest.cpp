// The cabinet format: golden header bytes, round trips, interchange with the
// system's tar, and refusal of damaged archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/handheld/cabinet/CabinetReader.h"
#include "platform/handheld/cabinet/CabinetWriter.h"
#include "platform/handheld/cabinet/SetupDescriptor.h"
#include "platform/handheld/cabinet/TarHeader.h"
#include "platform/handheld/cabinet/VistrelCabinet.h"
#include "tests/handheld/TestSupport.h"

namespace {

// Checks the archive code from both ends: writer output is compared with bytes laid out by hand,
// then read back, and tar stands in as an independent second implementation in each direction.
// Damaged input is built from single 512-byte blocks, which are joined, cut or patched and handed
// to the reader with the exact status it must report. The descriptor tests cover the text stored
// as the cabinet's first entry, by formatting it, parsing it back and feeding the parser rule
// breaks. Bytes gives only a view, so its string must outlive each use, while Text makes a copy.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Overwrites bytes in place and never grows the block, so offset plus field length must stay
// within it. No terminator is added; a field that needs a NUL must carry it in the view.
void Put(std::vector<std::uint8_t>* block, std::size_t offset, std::string_view field) {
    std::memcpy(block->data() + offset, field.data(), field.size());
}

TEST(CabinetWriter, WritesTheUstarHeaderByteForByte) {
    CabinetWriter writer;
    ASSERT_TRUE(writer.AddFile("cevistrel.exe", 0755, Bytes("hello")));
    std::vector<std::uint8_t> archive = writer.Finish();
    // Five bytes of content still take a whole 512-byte data block, so the size is 512 + 512 + 2 *
    // 512 = 2048.
    ASSERT_EQ(archive.size(), 4u * 512u);  // header, data block, two end blocks

    // Fields not put below, such as the link name, the owner names and the prefix, must be zero in
    // the writer's output as well.
    std::vector<std::uint8_t> golden(512, 0);
    Put(&golden, 0, "cevistrel.exe");
    // The length is given because a view made from a plain literal would end at the first NUL. In
    // the checksum field that would lose the space after the NUL, and in the magic field the
    // version digits.
    Put(&golden, 100, std::string_view("0000755\0", 8));
    Put(&golden, 108, std::string_view("0000000\0", 8));
    Put(&golden, 116, std::string_view("0000000\0", 8));
    Put(&golden, 124, std::string_view("00000000005\0", 12));
    Put(&golden, 136, std::string_view("00000000000\0", 12));
    // The checksum is the sum of all 512 header bytes, with its own eight bytes counted as spaces.
    // Here that is 4390, which is 10446 in octal.
    Put(&golden, 148, std::string_view("010446\0 ", 8));
    Put(&golden, 156, "0");
    // The literal is split because "\000" in one piece would be read as a single octal escape,
    // giving one NUL instead of a NUL and two '0' characters.
    Put(&golden, 257,
        std::string_view("ustar\0"
                         "00",
                         8));
    EXPECT_EQ(std::vector<std::uint8_t>(archive.begin(), archive.begin() + 512), golden);
    EXPECT_EQ(Text({archive.data() + 512, 5}), "hello");
    // From byte 517 on there is only the padding of the data block and the two end blocks, and all
    // of it must be zero.
    for (std::size_t i = 512 + 5; i < archive.size(); ++i) {
        ASSERT_EQ(archive[i], 0) << i;
    }
}

TEST(CabinetWriter, RefusesNamesTheFormatCannotHold) {
    CabinetWriter writer;
    EXPECT_FALSE(writer.AddFile("", 0644, {}));
    // One character more than the 100-byte name field holds. A longer name fits only if a '/' lets
    // its front part go into the prefix field.
    EXPECT_FALSE(writer.AddFile(std::string(101, 'a'), 0644, {}));   // no '/' to split at
    // The explicit length keeps the NUL and the 'b' in the string; without it the name would be
    // just "a", which is valid.
    EXPECT_FALSE(writer.AddFile(std::string("a\0b", 3), 0644, {}));  // NUL inside
    // Octal 010000 is one above 07777, the largest value made of permission and set-id bits.
    EXPECT_FALSE(writer.AddFile("x", 010000, {}));                   // mode too large
    // 150 characters fit the 155-byte prefix and 100 exactly fill the name field. The same writer
    // is used on purpose: earlier refusals must not stop it from taking a good entry.
    EXPECT_TRUE(writer.AddFile(std::string(150, 'p') + "/" + std::string(100, 'n'), 0644, {}));
}

TEST(CabinetReader, ReadsBackWhatTheWriterWrote) {
    // 120 + 1 + 90 = 211 characters, so the writer has to split the name at the '/' and the reader
    // has to put it together again.
    const std::string longName = std::string(120, 'd') + "/" + std::string(90, 'f');
    // The three sizes cover the padding cases: 0 bytes need no data block, 512 fill one exactly
    // with no padding, and 1000 take two blocks with 24 bytes of padding.
    const std::string block(512, 'b');
    const std::string odd(1000, 'o');
    CabinetWriter writer;
    ASSERT_TRUE(writer.AddFile("empty", 0644, {}));
    ASSERT_TRUE(writer.AddFile("block", 0600, Bytes(block)));
    ASSERT_TRUE(writer.AddFile(longName, 0755, Bytes(odd)));
    std::vector<std::uint8_t> archive = writer.Finish();

    CabinetReader reader;
    ASSERT_EQ(reader.Read(archive), CabinetStatus::kOk);
    ASSERT_EQ(reader.Entries().size(), 3u);
    EXPECT_EQ(reader.Entries()[0].name, "empty");
    EXPECT_TRUE(reader.Entries()[0].data.empty());
    EXPECT_EQ(reader.Entries()[1].mode, 0600u);
    EXPECT_EQ(Text(reader.Entries()[1].data), block);
    EXPECT_EQ(reader.Entries()[2].name, longName);
    EXPECT_EQ(reader.Entries()[2].mode, 0755u);
    EXPECT_EQ(Text(reader.Entries()[2].data), odd);
    // Compares addresses: Find must return the entry held in Entries(), not a copy of it.
    EXPECT_EQ(reader.Find(longName), &reader.Entries()[2]);
    EXPECT_EQ(reader.Find("missing"), nullptr);
}

TEST(CabinetReader, InterchangesWithTheSystemTar) {
    if (!FileExists("/usr/bin/tar") && !FileExists("/bin/tar")) {
        GTEST_SKIP() << "no tar to compare with";
    }
    const std::string tar = FileExists("/usr/bin/tar") ? "/usr/bin/tar" : "/bin/tar";
    TempFolder folder;
    std::string agent(3000, '\0');
    for (std::size_t i = 0; i < agent.size(); ++i) {
        // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, NUL
        // included. 3000 bytes is also no multiple of 512, so the last block needs 72 bytes of
        // padding, which tar must not unpack.
        agent[i] = static_cast<char>(i * 7);
    }
    std::vector<std::uint8_t> cabinet = MakeVistrelCabinet(Bytes(agent));
    ASSERT_TRUE(WriteFile(folder.Path() + "/Vistrel.cab", Text(cabinet)));

    // Our cabinet, unpacked by tar.
    ProgramResult list =
        RunProgram({tar, "-tvf", folder.Path() + "/Vistrel.cab"}, EnvironmentWith({}));
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // This is how tar prints mode 0755, the mode of the agent's entry.
    EXPECT_NE(list.output.find("-rwxr-xr-x"), std::string::npos) << list.output;
    ASSERT_EQ(RunProgram({tar, "-xf", folder.Path() + "/Vistrel.cab", "-C", folder.Path()},
                         EnvironmentWith({}))
                  .exitCode,
              0);
    std::string unpacked;
    ASSERT_TRUE(ReadFile(folder.Path() + "/cevistrel.exe", &unpacked));
    EXPECT_EQ(unpacked, agent);

    // tar's ustar archive, read by us.
    ASSERT_TRUE(WriteFile(folder.Path() + "/note.txt", "a note\n"));
    // The format is named because tar's default may be another one, and the reader refuses a
    // foreign magic. With -C the stored name is plain "note.txt" and not the path of the temporary
    // folder.
    ProgramResult made = RunProgram({tar, "--format=ustar", "-cf", folder.Path() + "/other.tar",
                                     "-C", folder.Path(), "note.txt"},
                                    EnvironmentWith({}));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string other;
    ASSERT_TRUE(ReadFile(folder.Path() + "/other.tar", &other));
    CabinetReader reader;
    // GNU tar by default fills an archive up to a multiple of 10240 bytes, so the reader has to
    // accept more zero blocks than the two that mark the end.
    ASSERT_EQ(reader.Read(Bytes(other)), CabinetStatus::kOk);
    ASSERT_EQ(reader.Entries().size(), 1u);
    EXPECT_EQ(reader.Entries()[0].name, "note.txt");
    EXPECT_EQ(Text(reader.Entries()[0].data), "a note\n");
}

// A header block made by hand, for damaged archives.
std::vector<std::uint8_t> Header(const std::string& name, char type, std::uint64_t size) {
    TarHeader header;
    header.name = name;
    header.mode = 0644;
    // The size is only declared here. The caller appends the data blocks, or leaves them out to
    // make a truncated archive.
    header.size = size;
    header.typeflag = type;
    std::vector<std::uint8_t> block(512);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
    // functions.
    EXPECT_TRUE(EncodeTarHeader(header, block.data()));
    return block;
}

// Adds no padding between the parts, so each one must be a whole number of 512-byte blocks for the
// next header to be found.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// 512 zeros serve as a data block or as one end block, and 1024 as the complete end marker.
std::vector<std::uint8_t> Zeros(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0);
}

// The block with its checksum made right again after a field was changed.
std::vector<std::uint8_t> Resummed(std::vector<std::uint8_t> block) {
    // The field must hold spaces while the sum is taken, since that is how the format defines the
    // checksum.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t b : block) {
        sum += b;
    }
    // Writes six digits and a NUL, leaving the last of the eight bytes as the space set above. Six
    // digits are enough: 512 * 255 = 130560 is 377000 in octal.
    std::snprintf(reinterpret_cast<char*>(block.data() + 148), 8, "%06o", sum);
    return block;
}

// One broken archive, with the status Read must give for it; what labels the case in a failure
// message.
struct DamagedCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    CabinetStatus expected;
};

std::vector<DamagedCase> DamagedCases() {
    std::vector<DamagedCase> cases;
    // The sound starting point of most cases: a file "a" of 5 bytes, whose data takes one block.
    const auto file = Header("a", '0', 5);
    const auto data = Zeros(512);
    // Ending on a block boundary, even at length 0, counts as a missing end marker; ending inside
    // a header or inside declared data counts as truncated.
    cases.push_back({"empty", {}, CabinetStatus::kNoEndMarker});
    cases.push_back({"half a header", std::vector<std::uint8_t>(file.begin(), file.begin() + 300),
                     CabinetStatus::kTruncated});
    cases.push_back({"data missing", Join({file}), CabinetStatus::kTruncated});
    cases.push_back({"no end blocks", Join({file, data}), CabinetStatus::kNoEndMarker});
    cases.push_back({"one end block", Join({file, data, Zeros(512)}), CabinetStatus::kNoEndMarker});
    auto badSum = file;
    // Changing 'a' to 'b' raises the true sum by one while the stored sum stays, so only the
    // checksum is wrong.
    badSum[0] = 'b';
    cases.push_back({"checksum", Join({badSum, data, Zeros(1024)}), CabinetStatus::kBadHeader});
    auto badMagic = file;
    std::memcpy(badMagic.data() + 257, "gnutar", 6);
    // The sum is made right again so that the refusal must come from the magic and not from the
    // checksum check.
    cases.push_back(
        {"magic", Join({Resummed(badMagic), data, Zeros(1024)}), CabinetStatus::kBadHeader});
    auto badSize = file;
    std::memcpy(badSize.data() + 124, "0000000000x", 11);
    cases.push_back({"size not octal", Join({Resummed(badSize), data, Zeros(1024)}),
                     CabinetStatus::kBadHeader});
    // 5000 bytes need ten blocks, 5120 bytes, but only 512 + 1024 = 1536 bytes follow the header.
    cases.push_back({"size past the end", Join({Header("a", '0', 5000), data, Zeros(1024)}),
                     CabinetStatus::kTruncated});
    cases.push_back(
        {"name twice", Join({file, data, file, data, Zeros(1024)}), CabinetStatus::kDuplicateName});
    cases.push_back(
        {"pax header", Join({Header("p", 'x', 0), Zeros(1024)}), CabinetStatus::kUnsupportedEntry});
    cases.push_back(
        {"fifo", Join({Header("f", '6', 0), Zeros(1024)}), CabinetStatus::kUnsupportedEntry});
    return cases;
}

TEST(CabinetReader, RefusesDamagedArchives) {
    for (const DamagedCase& c : DamagedCases()) {
        CabinetReader reader;
        EXPECT_EQ(reader.Read(c.bytes), c.expected) << c.what;
        // A refused archive leaves no entries behind, even when some were good: in "name twice"
        // the first file is sound and the fault shows only at the second.
        EXPECT_TRUE(reader.Entries().empty()) << c.what;
    }
}

TEST(CabinetReader, RefusesEveryTruncationOfAValidCabinet) {
    // The temporary string lives until the end of this full expression, so the view is valid while
    // the cabinet is made.
    std::vector<std::uint8_t> cabinet = MakeVistrelCabinet(Bytes(std::string(700, 'x')));
    CabinetReader reader;
    ASSERT_EQ(reader.Read(cabinet), CabinetStatus::kOk);
    // Stops one byte short of the full length. Even that cut must fail, so the cabinet may carry
    // nothing after its two end blocks. One reader serves all lengths, so an earlier success must
    // not leak into a later result.
    for (std::size_t length = 0; length < cabinet.size(); ++length) {
        ASSERT_NE(reader.Read({cabinet.data(), length}), CabinetStatus::kOk) << length;
    }
}

TEST(CabinetReader, ReportsLinkEntriesAsLinks) {
    // Type '2' is a symbolic link and '1' a hard link. Unlike a fifo or a pax header, both are
    // read without an error and get the same kind.
    std::vector<std::uint8_t> archive =
        Join({Header("s", '2', 0), Header("h", '1', 0), Zeros(1024)});
    CabinetReader reader;
    ASSERT_EQ(reader.Read(archive), CabinetStatus::kOk);
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_EQ(reader.Entries()[0].kind, CabinetEntryKind::kLink);
    EXPECT_EQ(reader.Entries()[1].kind, CabinetEntryKind::kLink);
}

TEST(SetupDescriptor, TheAgentsDescriptorReadsAsWritten) {
    const std::string text = FormatSetupDescriptor(VistrelSetupDescriptor());
    // Pins section order, key order and blank lines exactly; each doubled backslash in the literal
    // is one in the text.
    EXPECT_EQ(text,
              "; Installation descriptor\n"
              "[Setup]\n"
              "Application=Vistrel\n"
              "Provider=Norvale\n"
              "\n"
              "[File]\n"
              "Source=cevistrel.exe\n"
              "Destination=\\windows\\cevistrel.exe\n"
              "\n"
              "[Shortcut]\n"
              "Name=Vistrel\n"
              "Location=\\Programs\\Vistrel.desktop\n"
              "Target=\\windows\\cevistrel.exe\n");
    SetupDescriptor parsed;
    std::string error;
    ASSERT_TRUE(ParseSetupDescriptor(text, &parsed, &error)) << error;
    EXPECT_EQ(parsed.application, "Vistrel");
    EXPECT_EQ(parsed.provider, "Norvale");
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_EQ(parsed.files[0].source, "cevistrel.exe");
    EXPECT_EQ(parsed.files[0].destination, "\\windows\\cevistrel.exe");
    ASSERT_EQ(parsed.shortcuts.size(), 1u);
    EXPECT_EQ(parsed.shortcuts[0].location, "\\Programs\\Vistrel.desktop");

    // The cabinet holds it and the agent, in that order.
    std::vector<std::uint8_t> cabinet = MakeVistrelCabinet(Bytes("agent"));
    CabinetReader reader;
    ASSERT_EQ(reader.Read(cabinet), CabinetStatus::kOk);
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_EQ(reader.Entries()[0].name, "_setup.ini");
    // The stored descriptor must be the formatter's text byte for byte, with no padding counted as
    // content.
    EXPECT_EQ(Text(reader.Entries()[0].data), text);
    EXPECT_EQ(reader.Entries()[1].name, "cevistrel.exe");
    EXPECT_EQ(reader.Entries()[1].mode, 0755u);
    EXPECT_EQ(Text(reader.Entries()[1].data), "agent");
}

// Mixes a '#' comment, CRLF line ends, spaces around key and value, and Destination ahead of
// Source, so key order within a section is free. There is no [Shortcut], which is allowed.
TEST(SetupDescriptor, AcceptsCrLfCommentsAndSpaces) {
    SetupDescriptor parsed;
    std::string error;
    ASSERT_TRUE(
        ParseSetupDescriptor("# c\r\n[Setup]\r\n Application = A \r\nProvider=P\r\n"
                             "[File]\r\nDestination=\\d\r\nSource=s\r\n",
                             &parsed, &error))
        << error;
    EXPECT_EQ(parsed.application, "A");
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_EQ(parsed.files[0].source, "s");
}

TEST(SetupDescriptor, RefusesWhatBreaksTheRules) {
    // In order: no content, a key before any section, [File] before [Setup], a missing Provider, a
    // repeated key, an unknown key, an unknown section, a second [Setup], a file without
    // Destination, a shortcut without Target, an empty value, a control character, and a line
    // without '='.
    const char* const cases[] = {
        "",
        "Application=A\n",
        "[File]\nSource=s\nDestination=d\n[Setup]\nApplication=A\nProvider=P\n",
        "[Setup]\nApplication=A\n",
        "[Setup]\nApplication=A\nApplication=B\nProvider=P\n",
        "[Setup]\nApplication=A\nProvider=P\nColour=red\n",
        "[Setup]\nApplication=A\nProvider=P\n[Registry]\n",
        "[Setup]\nApplication=A\nProvider=P\n[Setup]\nApplication=A\nProvider=P\n",
        "[Setup]\nApplication=A\nProvider=P\n[File]\nSource=s\n",
        "[Setup]\nApplication=A\nProvider=P\n[Shortcut]\nName=n\nLocation=l\n",
        "[Setup]\nApplication=\nProvider=P\n",
        "[Setup]\nApplication=A\x01\nProvider=P\n",
        "[Setup]\nApplication=A\nProvider=P\njust text\n",
    };
    for (const char* text : cases) {
        SetupDescriptor parsed;
        std::string error;
        EXPECT_FALSE(ParseSetupDescriptor(text, &parsed, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string many = "[Setup]\nApplication=A\nProvider=P\n";
    // The <= makes kMaxSetupItems + 1 sections, one more than the limit. Each is valid by itself,
    // so only their number can be the reason for the refusal.
    for (std::size_t i = 0; i <= kMaxSetupItems; ++i) {
        many += "[File]\nSource=s\nDestination=d\n";
    }
    SetupDescriptor parsed;
    std::string error;
    EXPECT_FALSE(ParseSetupDescriptor(many, &parsed, &error));
}

}  // namespace
