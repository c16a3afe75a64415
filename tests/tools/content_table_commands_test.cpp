// sfxpack and the content table: build writes the package's code page and each file's size and
// CRC-32, list and extract read the names by that code page and find what does not match.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compression/crc32.h"
#include "package/format.h"
#include "support/bytes.h"
#include "support/command.h"
#include "support/files.h"
#include "support/pe_fixture.h"
#include "support/printing.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::test {
namespace {

using namespace pack;
namespace fs = std::filesystem;
using pe::ResourceKey;

// Names in UTF-8: Greek, Cyrillic, Japanese, and a character beyond the BMP (U+1F4E6).
const std::string kGreek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
const std::string kCyrillic = "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";
// The first character, E6 97 A5, is U+65E5, the one that the refusal of a 1252 build names below.
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
// Four bytes in UTF-8, and a surrogate pair in UTF-16, so a conversion that handles single 16-bit
// units only would break it.
const std::string kBeyondBmp = "\xF0\x9F\x93\xA6";

// GoogleTest makes a new fixture for each test, so each has a temporary folder of its own. SetUp
// puts a stub and the input folder "in" there; a test may add files, then calls Build, and only
// then lists, extracts or alters pkg.exe.
class ContentTableCommands : public ::testing::Test {
 protected:
  // SOURCE_DATE_EPOCH is removed from the environment first, so that a value set where the tests
  // are started cannot reach the builds.
  void SetUp() override {
    ::unsetenv("SOURCE_DATE_EPOCH");
    stub_ = P("stub.exe");
    WriteFile(stub_, PeFixture{}.Make());
    Bytes setup;
    // 30000 bytes that repeat after 241, since 13 and 241 share no factor. The damage cases below
    // expect this size in list's output.
    for (int i = 0; i < 30000; ++i) setup.push_back(static_cast<std::uint8_t>(i * 13 % 241));
    WriteFile(P("in/setup.exe"), setup);
    // This text is 23 bytes long, a number that the damage cases below rely on.
    WriteText(P("in/data.txt"), "some data for the table");
  }

  std::string P(const std::string& name) const { return (dir_.path() / name).string(); }

  // Packs everything in the folder in, because -C goes there and the operand is a single dot. The
  // extra options go before that operand. The result is returned unchecked, so callers look at its
  // code themselves.
  Result Build(std::vector<std::string> extra, const std::string& in = "in") {
    std::vector<std::string> args = {"-o", P("pkg.exe"), "--stub", stub_, "--mtime", "0", "-C", P(in)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(".");
    return Invoke(BuildCommand, args);
  }

  // The built package with one resource's bytes changed by edit (or removed, when edit empties
  // it), written beside it under name.
  std::string Altered(ResourceKey type, std::uint32_t id, const std::function<void(Bytes&)>& edit,
                      const std::string& name = "altered.exe") {
    // Needs a package that Build has already written.
    const Bytes package = ReadFile(P("pkg.exe"));
    pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(package));
    auto& languages = tree.at(type).at(ResourceKey::Id(id));
    static Bytes changed;
    // One buffer serves all calls, so assign drops what the last call left in it. Only the first
    // language of the resource is copied and edited.
    changed.assign(languages.begin()->second.bytes.begin(), languages.begin()->second.bytes.end());
    edit(changed);
    // An empty result means removal, so an edit cannot be used to leave a resource of no bytes.
    if (changed.empty()) {
      tree.at(type).erase(ResourceKey::Id(id));
    } else {
      languages.begin()->second = {changed, 0};
    }
    // The changed tree goes into a fresh copy of the stub, and pkg.exe keeps its content unless
    // name says otherwise. Nothing brings the table back in step with the files, which is how the
    // mismatches arise.
    WriteFile(P(name), pe::RewriteResources(pe::Image::Parse(ReadFile(stub_)), tree, {}));
    return P(name);
  }

  TempDir dir_{"sfxpack-table"};
  std::string stub_;
};

TEST_F(ContentTableCommands, Utf8PackageKeepsEveryNameAndTextExactly) {
  const std::string folder = kGreek + "/" + kCyrillic;
  const std::string file = kJapanese + " " + kBeyondBmp + ".txt";
  const std::string setup = kBeyondBmp + "setup.exe";
  WriteText(P("utf8/" + folder + "/" + file), "many scripts");
  WriteFile(P("utf8/" + setup), ReadFile(P("in/setup.exe")));
  const std::string caption = kGreek + " " + kBeyondBmp;
  const std::string prompt = kCyrillic + "? " + kJapanese;
  // The folder to pack is utf8 here, not in, and its setup program carries a character beyond the
  // BMP in its name.
  ASSERT_EQ(
      Build({"--codepage", "utf-8", "--setup", setup, "--caption", caption, "--prompt", prompt}, "utf8").code,
      0);

  const Result text = Invoke(ListCommand, {P("pkg.exe")});
  EXPECT_EQ(text.code, 0) << text.out;
  EXPECT_NE(text.out.find("caption: " + caption + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("prompt:  " + prompt + "\n"), std::string::npos);
  EXPECT_NE(text.out.find("setup:   " + setup + "\n"), std::string::npos);
  // The option was given as a name, but the listing states the number.
  EXPECT_NE(text.out.find("codepage: 65001 (UTF-8), from the content table\n"), std::string::npos);
  // The folders were made with slashes on the host; the listing shows the stored names, parted by
  // backslashes.
  EXPECT_NE(text.out.find(kGreek + "\\" + kCyrillic + "\\" + file + "\n"), std::string::npos) << text.out;

  const Result json = Invoke(ListCommand, {"--json", P("pkg.exe")});
  EXPECT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"codepage\": 65001,\n  \"content_table\": true"), std::string::npos) << json.out;
  // Four backslashes in the source are two in the output, the JSON form of the single one in the
  // text listing.
  EXPECT_NE(json.out.find("\"name\": \"" + kGreek + "\\\\" + kCyrillic + "\\\\" + file + "\""),
            std::string::npos);

  // --codepage names the code page of a package without a table only.
  EXPECT_EQ(Invoke(ListCommand, {"--codepage", "1251", P("pkg.exe")}).out, text.out);

  // No --codepage is passed, so the names on disk can be right only if they are decoded as the
  // table says.
  const Result extracted = Invoke(ExtractCommand, {P("pkg.exe"), P("out")});
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_EQ(ReadFile(P("out/" + folder + "/" + file)), Text("many scripts"));
  EXPECT_EQ(ReadFile(P("out/" + setup)), ReadFile(P("in/setup.exe")));
}

TEST_F(ContentTableCommands, SingleByteCodePageIsStoredAndReadBack) {
  // The literals are split after A9 because a hex escape takes in all hex digits that follow, and
  // the e of the name is one.
  WriteText(P("in/Donn\xC3\xA9"
              "es/\xC3\xA9t\xC3\xA9.txt"),
            "summer");
  // Without --codepage the build uses 1252, where the accented letter is the single byte E9.
  ASSERT_EQ(Build({"--setup", "setup.exe", "--caption", "Caf\xC3\xA9"}).code, 0);
  // 1251 must have no effect while the table is there; if it had, E9 would be shown as a Cyrillic
  // letter.
  const Result text = Invoke(ListCommand, {"--codepage", "1251", P("pkg.exe")});
  EXPECT_EQ(text.code, 0) << text.out;
  EXPECT_NE(text.out.find("codepage: 1252, from the content table\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("caption: Caf\xC3\xA9\n"), std::string::npos);
  EXPECT_NE(text.out.find("Donn\xC3\xA9"
                          "es\\\xC3\xA9t\xC3\xA9.txt"),
            std::string::npos);
  const Result extracted = Invoke(ExtractCommand, {"--codepage", "1251", P("pkg.exe"), P("out")});
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_EQ(ReadFile(P("out/Donn\xC3\xA9"
                       "es/\xC3\xA9t\xC3\xA9.txt")),
            Text("summer"));

  // Without its table, the package's names are read by --codepage.
  const std::string bare =
      Altered(ResourceKey::Id(pe::kRtRcData), kContentTableId, [](Bytes& b) { b.clear(); });
  // The same byte E9 now reads as U+0439, D0 B9 in UTF-8, since 1251 is the only statement left
  // about the names.
  const Result cyrillic = Invoke(ListCommand, {"--codepage", "1251", bare});
  EXPECT_EQ(cyrillic.code, 0) << cyrillic.out;
  EXPECT_NE(cyrillic.out.find("codepage: 1251, no content table\n"), std::string::npos) << cyrillic.out;
  EXPECT_NE(cyrillic.out.find("Donn\xD0\xB9"
                              "es\\\xD0\xB9t\xD0\xB9.txt"),
            std::string::npos)
      << cyrillic.out;
  // With neither a table nor an option, the names are read by 1252.
  const Result json = Invoke(ListCommand, {"--json", bare});
  EXPECT_NE(json.out.find("\"codepage\": 1252,\n  \"content_table\": false"), std::string::npos) << json.out;
}

TEST_F(ContentTableCommands, BuildRefusesWhatTheCodePageCannotHoldAndSuggestsUtf8) {
  WriteText(P("in/" + kJapanese + ".txt"), "x");
  const Result r = Build({"--setup", "setup.exe"});
  // A text that cannot be stored ends with 1; a wrong option value, further down, ends with 2.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "sfxpack: file name " + kJapanese +
                ".txt: character U+65E5 cannot be written in code page 1252; --codepage utf-8 can hold "
                "every character\n");
  // A refused build must leave no package behind. The next build, which succeeds, does write one,
  // so this check has to come before it.
  EXPECT_FALSE(fs::exists(P("pkg.exe")));
  EXPECT_EQ(Build({"--setup", "setup.exe", "--codepage", "65001"}).code, 0) << "65001 is UTF-8 as well";
  const Result usage = Build({"--setup", "setup.exe", "--codepage", "utf8x"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("--codepage: not utf-8 or a number from 0 to 65535: utf8x"), std::string::npos);
}

// A package whose files or table do not match, and what list and extract make of it.
struct DamageCase {
  std::string label;
  bool table;  // the table's resource is altered, not a file's
  // The id of the altered resource: an entry's number below FILES, or the table's own id.
  std::uint32_t id;
  // Changes the bytes in place. It must leave at least one, as Altered takes an empty result for a
  // removal.
  std::function<void(Bytes&)> edit;
  std::string listed;     // in list's output
  std::string extracted;  // in extract's message
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// Test base beside the fixture's.
class DamagedPackage : public ContentTableCommands, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedPackage, IsReportedByListAndRefusedByExtract) {
  ASSERT_EQ(Build({"--setup", "setup.exe"}).code, 0);
  // The package is listed once before it is altered, so that the exit code 1 below can come only
  // from the edit.
  ASSERT_EQ(Invoke(ListCommand, {P("pkg.exe")}).code, 0);
  const DamageCase& c = GetParam();
  const std::string pkg =
      Altered(c.table ? ResourceKey::Id(pe::kRtRcData) : ResourceKey::Name(u"FILES"), c.id, c.edit);
  const Result list = Invoke(ListCommand, {pkg});
  EXPECT_EQ(list.code, 1);
  EXPECT_NE(list.out.find(c.listed), std::string::npos) << list.out;
  // A table that cannot be read names no code page: the names are read by --codepage's.
  const bool unreadable =
      c.extracted == kDamagedTableMessage && c.listed.find("entry 10") == std::string::npos;
  // The three cases that name entry 1000, 1001 or 1002 still take the code page from the table.
  // With a bad signature or version it comes from the default. Both are 1252 here, so only the
  // wording tells them apart.
  EXPECT_NE(list.out.find(unreadable ? "codepage: 1252, the content table is damaged\n"
                                     : "codepage: 1252, from the content table\n"),
            std::string::npos)
      << list.out;
  const Result json = Invoke(ListCommand, {"--json", pkg});
  EXPECT_EQ(json.code, 1);
  // The same text is searched for in the JSON, so listed may not hold characters that JSON
  // escapes.
  EXPECT_NE(json.out.find(c.listed), std::string::npos) << json.out;

  const Result extracted = Invoke(ExtractCommand, {pkg, P("out")});
  EXPECT_EQ(extracted.code, 1);
  EXPECT_NE(extracted.err.find(c.extracted), std::string::npos) << extracted.err;
  EXPECT_FALSE(fs::exists(P("out"))) << "what extract made is taken back";
}

// The common start of list's messages about the table. It is wrapped in std::string where it is
// used, since two character arrays cannot be joined with a plus.
constexpr char kTableDamaged[] = "the content table (RT_RCDATA 503) is damaged: ";

// The edits follow the table's layout: the version at byte 4, the number of records at 12, then
// the records after the header. In a record the id comes first, the CRC-32 at 4 and the size at 8
// to 15, low byte first. So the flip at 8 turns 30000 into 30001 in the table while list reports
// the true 30000, and 80 at byte 15 gives a size of at least 2 to the 63rd.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPackage,
    ::testing::Values(
        // data.txt is entry 1000 and setup.exe 1001.
        DamageCase{"OneByteOfAFileFlipped", false, 1000, [](Bytes& b) { b.back() ^= 0x20; },
                   "data.txt: damaged: 23 bytes with CRC-32 ", "A file in this package is damaged: data.txt"},
        DamageCase{"FileCutShort", false, 1000, [](Bytes& b) { b.erase(b.end() - 4, b.end()); },
                   "data.txt: damaged: 19 bytes with CRC-32 ", "A file in this package is damaged: data.txt"},
        DamageCase{"FileLongerThanTheTableSays", false, 1000, [](Bytes& b) { b.push_back('!'); },
                   "data.txt: damaged: 24 bytes", "A file in this package is damaged: data.txt"},
        DamageCase{"TableWithAnotherCrc", true, kContentTableId,
                   [](Bytes& b) { b[kTableHeaderSize + 4] ^= 1; }, "data.txt: damaged: 23 bytes with CRC-32 ",
                   "A file in this package is damaged: data.txt"},
        DamageCase{"TableWithAnotherSizeOfTheSetupProgram", true, kContentTableId,
                   [](Bytes& b) { b[kTableHeaderSize + kTableRecordSize + 8] ^= 1; },
                   "setup.exe: damaged: 30000 bytes",
                   "The setup program in this package is damaged: setup.exe"},
        DamageCase{"TableSignature", true, kContentTableId, [](Bytes& b) { b[0] = 'X'; },
                   std::string(kTableDamaged) + "no content table signature",
                   "The content table of this package is damaged."},
        DamageCase{"TableVersion", true, kContentTableId, [](Bytes& b) { b[4] = 9; },
                   std::string(kTableDamaged) + "a content table version",
                   "The content table of this package is damaged."},
        DamageCase{"TableLackingAnEntry", true, kContentTableId,
                   [](Bytes& b) {
                     // The count drops from 2 to 1 along with the second record, so the table
                     // agrees with itself and merely lacks setup.exe.
                     b[12] = 1;
                     b.erase(b.begin() + kTableHeaderSize + kTableRecordSize, b.end());
                   },
                   std::string(kTableDamaged) + "entry 1001: an entry of the package is missing from it",
                   "The content table of this package is damaged."},
        DamageCase{
            "TableListingAnEntryNotThere", true, kContentTableId,
            [](Bytes& b) {
              // The count is raised to match the record added next; the package itself still has
              // two files.
              b[12] = 3;
              // The new record starts with EA 03, which is 1002 with the low byte first, and is
              // zero from there on.
              for (std::size_t i = 0; i < kTableRecordSize; ++i) b.push_back(i == 0 ? 0xEA : i == 1 ? 3 : 0);
            },
            std::string(kTableDamaged) + "entry 1002: it lists an entry that the package does not hold",
            "The content table of this package is damaged."},
        DamageCase{
            "TableWithASizeNoFileCouldHave", true, kContentTableId,
            [](Bytes& b) { b[kTableHeaderSize + 15] = 0x80; },
            std::string(kTableDamaged) + "entry 1000: it gives a size that no file of the entry could have",
            "The content table of this package is damaged."}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace sfx::test
