// Building packages: the entries and texts as stored, their order, determinism, what the stub's
// own resources become, the refusals, and collecting files from the host file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "compression/crc32.h"
#include "compression/implode_pieces.h"
#include "compression/pkstream.h"
#include "package/format.h"
#include "support/bytes.h"
#include "support/exception_message.h"
#include "support/icon_fixture.h"
#include "support/memory_stream.h"
#include "support/pe_fixture.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/manifest.h"
#include "tools/sfxpack/package_builder.h"
#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::test {
namespace {

using namespace pack;

using pe::ResourceKey;

// Each char becomes one byte. Names and texts in these tests are mostly given as they are stored,
// so an accented letter is the single byte \xE9 of code page 1252.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes SetupProgram() {
  Bytes data;
  // The literal has 22 characters, repeated throughout. Adding i / 3000 shifts the letters by 0 to
  // 6 over the 20000 bytes, so the data compress well, yet blocks from different regions are not
  // interchangeable.
  for (int i = 0; i < 20000; ++i)
    data.push_back(static_cast<std::uint8_t>("MZ setup program body "[i % 22] + i / 3000));
  return data;
}

// The order is deliberately not sorted, one file is empty, and each time stamp ends in a different
// digit so that mixed-up entries show. Tests reach the setup program as element 1 of this list,
// and as entry 2 once the builder has sorted the names.
std::vector<PackageFile> SampleFiles() {
  return {{"b.txt", 0x01D0000000000001ull, B("bee")},
          {"setup.exe", 0x01D0000000000002ull, SetupProgram()},
          {"A.txt", 0x01D0000000000003ull, {}},
          {"sub\\c.dat", 0x01D0000000000004ull, B("sea")}};
}

BuildOptions SampleOptions() {
  BuildOptions options;
  // \xE9 is an accented e in code page 1252. It must reach the package as that one byte.
  options.caption = "Sample \xE9";
  options.prompt = "Install the sample?";
  options.setup_name = "setup.exe";
  return options;
}

Bytes Stub() { return PeFixture{}.Make(); }

// Expands a payload with the stream class itself, independently of the package reader. EXPECT is
// used because ASSERT cannot return from a function with a result; after an error the caller gets
// whatever was written.
Bytes Decompressed(std::span<const std::uint8_t> payload) {
  TResourceStream source(payload);
  MemoryStream destination;
  TPKStream stream(source, destination);
  EXPECT_EQ(stream.Decompress(), 0u);
  return destination.Contents();
}

Bytes Resource(const pe::ResourceTree& tree, const ResourceKey& type, std::uint32_t id) {
  const pe::ResourceData* data = pe::FindResource(tree, type, ResourceKey::Id(id));
  // A recognisable text stands in for an absent resource, so the comparison fails with a readable
  // difference and no null pointer is followed.
  if (data == nullptr) return B("(missing)");
  // The copy stays valid after the tree and the package it refers to are gone.
  return Bytes(data->bytes.begin(), data->bytes.end());
}

Bytes Entry(const std::string& name, std::uint64_t time, const Bytes& payload) {
  Bytes e = B(name);
  e.push_back(0);
  // The time stamp is stored with its lowest byte first: 0x01D0000000000003 becomes 03 00 00 00 00
  // 00 D0 01.
  for (int i = 0; i < 8; ++i) e.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
  e.insert(e.end(), payload.begin(), payload.end());
  return e;
}

TEST(BuildPackage, StoresTextsAndEntriesInNameOrder) {
  const Bytes package = BuildPackage(Stub(), SampleFiles(), SampleOptions());
  const pe::Image image = pe::Image::Parse(package);
  const pe::ResourceTree tree = pe::ReadResources(image);
  const auto rcdata = ResourceKey::Id(pe::kRtRcData);
  const auto files = ResourceKey::Name(u"FILES");
  EXPECT_EQ(Resource(tree, rcdata, 500), B(std::string("Install the sample?") + '\0'));
  EXPECT_EQ(Resource(tree, rcdata, 501), B(std::string("Sample \xE9") + '\0'));
  EXPECT_EQ(Resource(tree, rcdata, 502), B(std::string("setup.exe") + '\0'));
  ASSERT_EQ(tree.at(files).size(), 4u);
  // A.txt is third in the input yet gets the first identifier, so the numbers follow the sorted
  // names. It is also the empty file, whose entry is the header alone.
  EXPECT_EQ(Resource(tree, files, 1000), Entry("A.txt", 0x01D0000000000003ull, {}));
  EXPECT_EQ(Resource(tree, files, 1001), Entry("b.txt", 0x01D0000000000001ull, B("bee")));
  EXPECT_EQ(Resource(tree, files, 1003), Entry("sub\\c.dat", 0x01D0000000000004ull, B("sea")));
  const Bytes setup = Resource(tree, files, 1002);
  // The header takes 18 bytes: 9 for setup.exe, 1 for the NUL and 8 for the time stamp. The
  // assertion stops the test before the slices below would run past the end.
  ASSERT_GT(setup.size(), 18u);
  EXPECT_EQ(Bytes(setup.begin(), setup.begin() + 18), Entry("setup.exe", 0x01D0000000000002ull, {}));
  const std::span<const std::uint8_t> payload(setup.data() + 18, setup.size() - 18);
  EXPECT_EQ(payload[0], 0) << "binary literals";
  EXPECT_EQ(payload[1], 6) << "4096-byte dictionary";
  EXPECT_LT(payload.size(), SetupProgram().size());
  EXPECT_EQ(Decompressed(payload), SetupProgram());
  // The checksum is computed again over the finished package. The offset of its own field is
  // passed because that field does not count towards the sum.
  EXPECT_EQ(pe::ComputeChecksum(package, image.ChecksumOffset()), image.CheckSum());
}

TEST(BuildPackage, ContentTableGivesTheCodePageAndEachFilesSizeAndCrc) {
  // 1252 is the default code page and 65001 is UTF-8. Building with both shows that the table
  // records the option and not a constant.
  for (const unsigned number : {1252u, 65001u}) {
    BuildOptions options = SampleOptions();
    options.codepage = CodePage(number);
    const Bytes package = BuildPackage(Stub(), SampleFiles(), options);
    const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(package));
    const Bytes bytes = Resource(tree, ResourceKey::Id(pe::kRtRcData), kContentTableId);
    const TableReading reading = ReadContentTable(bytes);
    ASSERT_EQ(reading.problem, "") << number;
    EXPECT_EQ(reading.table.code_page, number);
    // In identifier order: A.txt, b.txt, setup.exe (its size and CRC-32 once decompressed), sub\c.dat.
    const Bytes contents[] = {{}, B("bee"), SetupProgram(), B("sea")};
    ASSERT_EQ(reading.table.entries.size(), 4u);
    // The sizes and checksums are those of the original contents. For setup.exe they therefore
    // differ from what could be measured on its compressed payload.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(reading.table.entries[i].id, 1000 + i);
      EXPECT_EQ(reading.table.entries[i].size, contents[i].size()) << i;
      EXPECT_EQ(reading.table.entries[i].crc, pk::Crc32Of(contents[i])) << i;
    }
    // This 20000-byte program gets no piece index. The next test uses one longer than two pieces
    // and does get it.
    EXPECT_TRUE(reading.table.parts.empty());
  }
}

TEST(BuildPackage, ContentTableIndexesTheSetupProgramsPiecesAndThePayloadIsTheStreamAlone) {
  std::vector<PackageFile> files = SampleFiles();
  // Five bytes more than two full pieces, so the cut does not fall on the end of the data.
  const Bytes program = Sample(2 * pk::kPieceSize + 5, 6);
  files[1].contents = program;
  const Bytes package = BuildPackage(Stub(), files, SampleOptions());
  const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(package));
  const Package read = ReadPackage(tree);
  ASSERT_TRUE(read.table.has_value());
  const PackageEntry& setup = read.entries[2];
  ASSERT_TRUE(setup.is_setup);
  ASSERT_EQ(read.table->parts.size(), 1u);
  // The index is a separate part of the content table and carries the identifier of the entry it
  // describes, which is how PieceIndexOf finds it.
  EXPECT_EQ(read.table->parts[0].kind, kPieceIndexPart);
  EXPECT_EQ(read.table->parts[0].id, setup.id);
  MemoryStream written_stream;
  pk::PiecedStream written;
  // The same program is compressed directly, without a package around it, to obtain the expected
  // stream and piece list. The default settings here have to agree with those of SampleOptions, or
  // the streams would differ.
  ASSERT_EQ(pk::ImplodePieces(program, {}, written_stream, written), pk::kOk);
  const PieceIndexReading index = PieceIndexOf(*read.table, setup.id, setup.PayloadSize());
  EXPECT_FALSE(index.damaged);
  EXPECT_EQ(index.pieces, written.pieces);
  // No index after the stream: the payload is exactly the writer's stream.
  EXPECT_TRUE(Bytes(setup.Payload().begin(), setup.Payload().end()) == written_stream.Contents());
}

TEST(BuildPackage, ReplacesTheContentTableOfAPackageUsedAsStub) {
  const Bytes first = BuildPackage(Stub(), SampleFiles(), SampleOptions());
  BuildOptions options = SampleOptions();
  options.codepage = CodePage(65001);
  // The first package serves as the stub. It has four entries in code page 1252 and this one has a
  // single entry in 65001, so a table left over from the first build would fail each of the checks
  // below.
  const Bytes second = BuildPackage(first, {{"setup.exe", 1, B("MZ")}}, options);
  const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(second));
  const TableReading reading =
      ReadContentTable(Resource(tree, ResourceKey::Id(pe::kRtRcData), kContentTableId));
  ASSERT_EQ(reading.problem, "");
  EXPECT_EQ(reading.table.code_page, 65001u);
  ASSERT_EQ(reading.table.entries.size(), 1u);
  EXPECT_EQ(reading.table.entries[0].size, 2u);
}

TEST(BuildPackage, EmptyPromptIsTheNulAlone) {
  BuildOptions options = SampleOptions();
  options.prompt.clear();
  // The tree's data point into the package, which must outlive it.
  const Bytes package = BuildPackage(Stub(), SampleFiles(), options);
  const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(package));
  // The resource exists and holds one byte. Were it left out, Resource would return its
  // "(missing)" text.
  EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtRcData), 500), Bytes{0});
}

TEST(BuildPackage, CompressesWithTheChosenModeAndDictionary) {
  BuildOptions options = SampleOptions();
  options.literal_mode = pk::kText;
  options.dictionary_size = 1024;
  options.level = pk::Level::Best;
  const Bytes package = BuildPackage(Stub(), SampleFiles(), options);
  const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(package));
  const Package read = ReadPackage(tree);
  const PackageEntry& setup = read.entries[2];
  ASSERT_TRUE(setup.is_setup);
  // The stream's first byte is 1 for text literals, 0 for binary. The second gives the dictionary
  // size as 64 << n: 4 means 1024 bytes here, and 6 means 4096 in the test above.
  EXPECT_EQ(setup.Payload()[0], 1);
  EXPECT_EQ(setup.Payload()[1], 4);
  EXPECT_EQ(Decompressed(setup.Payload()), SetupProgram());
}

TEST(BuildPackage, SameInputsGiveTheSameBytesWhateverTheirOrder) {
  // Each file keeps its own name, time and contents; the position in the list is the one thing
  // that changes. As identifiers come from the sorted names, it must leave no trace in the
  // package.
  std::vector<PackageFile> reversed = SampleFiles();
  std::reverse(reversed.begin(), reversed.end());
  BuildOptions options = SampleOptions();
  // A fixed stamp keeps the header the same in both builds, and a value this distinctive can be
  // recognised when it is read back.
  options.time_date_stamp = 1700000000;
  const Bytes first = BuildPackage(Stub(), SampleFiles(), options);
  EXPECT_EQ(BuildPackage(Stub(), reversed, options), first);
  EXPECT_EQ(pe::Image::Parse(first).TimeDateStamp(), 1700000000u);
}

TEST(BuildPackage, WritesThePublishersIconVersionAndLevel) {
  // Static so that the lambda below can use it without a capture, and so that it is still there
  // when the fixture calls the lambda.
  static const Bytes manifest = B("<a><requestedExecutionLevel level='asInvoker'/></a>");
  PeFixture fixture;
  // The stub's resource section has the relocations behind it, so replacing the resources with
  // larger ones has to move or rebuild what follows.
  fixture.resources_last = false;
  fixture.relocation_directory = true;
  // The fixture passes the address at which the section will be loaded. Resource data are located
  // by image-relative addresses, so the section cannot be built without it.
  fixture.resources = [](std::uint32_t rva) {
    pe::ResourceTree tree;
    tree[ResourceKey::Id(pe::kRtManifest)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {manifest, 0};
    return pe::BuildResourceSection(tree, rva);
  };
  const Bytes icon = IconFixture::File(IconFixture::Sample());
  BuildOptions options = SampleOptions();
  options.publisher.icon = ReadIconFile(icon);
  options.publisher.version =
      VersionInfo{ParseVersion("2.1.0.0", "f"), ParseVersion("2.1", "p"), {{"CompanyName", "Example"}}};
  options.publisher.execution_level = "requireAdministrator";
  const Bytes package = BuildPackage(fixture.Make(), SampleFiles(), options);

  const pe::Image image = pe::Image::Parse(package);
  const pe::ResourceTree tree = pe::ReadResources(image);
  // The sample icon has four images. They are numbered from 1 in the order of the file, so
  // identifier 1 goes with icon[0].
  for (std::uint32_t id = 1; id <= 4; ++id) {
    const auto& image_bytes = options.publisher.icon[id - 1].bytes;
    EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtIcon), id),
              Bytes(image_bytes.begin(), image_bytes.end()));
  }
  // The group resource lists the images by these same identifiers. If the two disagreed, Windows
  // would look up the wrong image or none.
  EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtGroupIcon), 1),
            GroupIconBytes(options.publisher.icon, std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtVersion), 1), VersionInfoBytes(*options.publisher.version));
  const Bytes level = Resource(tree, ResourceKey::Id(pe::kRtManifest), 1);
  // The stub's manifest asked for asInvoker. The level is read back from the manifest, so this
  // shows that the stub's value was replaced.
  EXPECT_EQ(ExecutionLevelOf(std::string(level.begin(), level.end())), "requireAdministrator");
  EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtRcData), 502), B(std::string("setup.exe") + '\0'));
  EXPECT_EQ(tree.at(ResourceKey::Name(u"FILES")).size(), 4u);
  // One resource section, the relocations behind it.
  ASSERT_EQ(image.Sections().size(), 4u);
  // The resources keep the third place, in front of the relocations; a second resource section at
  // the end would have changed the count checked above.
  EXPECT_EQ(image.Sections()[2].name, ".rsrc");
  EXPECT_EQ(image.Sections()[3].name, ".reloc");
}

TEST(BuildPackage, ReplacesThePackageResourcesAndKeepsTheStubsOwn) {
  // Static for the capture-free lambda below. "old" marks what must disappear, and the other three
  // are the stub's own resources, which must survive.
  static const Bytes manifest = B("<assembly/>"), version = B("VERSION"), other = B("seven"), old = B("old");
  PeFixture fixture;
  fixture.resources_last = false;
  fixture.resources = [](std::uint32_t rva) {
    pe::ResourceTree tree;
    tree[ResourceKey::Id(pe::kRtManifest)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {manifest, 0};
    tree[ResourceKey::Id(pe::kRtVersion)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {version, 0};
    tree[ResourceKey::Id(pe::kRtRcData)][ResourceKey::Id(7)][ResourceKey::Id(0)] = {other, 0};
    // This is the caption's identifier under another language. If the builder merely added its own
    // caption, two languages would remain and the program might show the old text.
    tree[ResourceKey::Id(pe::kRtRcData)][ResourceKey::Id(501)][ResourceKey::Id(1033)] = {old, 0};
    tree[ResourceKey::Name(u"FILES")][ResourceKey::Id(1000)][ResourceKey::Id(0)] = {old, 0};
    // The new package uses 1000 to 1003, so overwriting entries by number would leave 1005 behind.
    // The count of four below shows that the whole group was replaced.
    tree[ResourceKey::Name(u"FILES")][ResourceKey::Id(1005)][ResourceKey::Id(0)] = {old, 0};
    return pe::BuildResourceSection(tree, rva);
  };
  const Bytes stub = fixture.Make();
  const Bytes first = BuildPackage(stub, SampleFiles(), SampleOptions());
  // Building on a package again replaces its package in place of the first one.
  const Bytes second = BuildPackage(first, {{"only.exe", 5, B("tiny")}}, [] {
    // The setup program has to be one of the embedded files, so its name is changed together with
    // the file list.
    BuildOptions o = SampleOptions();
    o.setup_name = "only.exe";
    return o;
  }());
  for (const Bytes* package : {&first, &second}) {
    const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(*package));
    EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtManifest), 1), manifest);
    EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtVersion), 1), version);
    EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtRcData), 7), other);
    EXPECT_EQ(tree.at(ResourceKey::Id(pe::kRtRcData)).at(ResourceKey::Id(501)).size(), 1u)
        << "one language left";
    EXPECT_EQ(Resource(tree, ResourceKey::Id(pe::kRtRcData), 501), B(std::string("Sample \xE9") + '\0'));
  }
  EXPECT_EQ(pe::ReadResources(pe::Image::Parse(first)).at(ResourceKey::Name(u"FILES")).size(), 4u);
  const Package read = ReadPackage(pe::ReadResources(pe::Image::Parse(second)));
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, "only.exe");
  // Numbering starts again at 1000 and does not continue after the entries of the package that
  // served as the stub.
  EXPECT_EQ(read.entries[0].id, 1000);
  EXPECT_EQ(pe::Image::Parse(second).Sections().size(), pe::Image::Parse(first).Sections().size())
      << "the second build replaced the section the first one added";
}

struct BuildRefusal {
  // Also the suffix of the test's name, for which GoogleTest accepts letters, digits and
  // underscores but no blanks.
  const char* name;
  // Changes one thing in inputs that would otherwise build, so the refusal can be put down to that
  // change.
  std::function<void(std::vector<PackageFile>&, BuildOptions&, Bytes&)> change;
  // Part of the expected message; the test searches for it, so a case can leave out wording that
  // it does not care about.
  const char* message;
};

void PrintTo(const BuildRefusal& c, std::ostream* os) { *os << c.name; }

class BuildPackageRefusal : public ::testing::TestWithParam<BuildRefusal> {};

TEST_P(BuildPackageRefusal, RaisesWithAClearMessage) {
  std::vector<PackageFile> files = SampleFiles();
  BuildOptions options = SampleOptions();
  Bytes stub = Stub();
  GetParam().change(files, options, stub);
  // The inputs are prepared outside the lambda, so an exception caught here comes from
  // BuildPackage and not from the setting up.
  const std::string message = MessageOf([&] { BuildPackage(stub, files, options); });
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

// The setup name must match exactly: SETUP.EXE does not find setup.exe, although two such names
// could not be embedded together. 8192 is the next power of two above the largest dictionary used
// here, and 0x20B is the optional header's mark for PE32+, the 64-bit format.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BuildPackageRefusal,
    ::testing::Values(
        BuildRefusal{"NameLeavingTheFolder",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"..\\evil.exe", 0, {}});
                     },
                     "Invalid file name in package: ..\\evil.exe"},
        BuildRefusal{"AbsoluteName",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"C:\\evil.exe", 0, {}});
                     },
                     "Invalid file name in package"},
        BuildRefusal{"EmptyPart",
                     [](auto& f, auto&, auto&) {
                       // The stored name is a\\b, with nothing between its two backslashes.
                       f.push_back({"a\\\\b", 0, {}});
                     },
                     "Invalid file name in package"},
        BuildRefusal{"TwoFilesOneName",
                     [](auto& f, auto&, auto&) {
                       // The sample files already include b.txt. An exact repetition has its own
                       // message, different from the one for names that differ in case.
                       f.push_back({"b.txt", 0, {}});
                     },
                     "two files are both named b.txt"},
        BuildRefusal{"DeviceName",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"NUL.txt", 0, {}});
                     },
                     "Invalid file name in package: NUL.txt"},
        BuildRefusal{"DeviceNameInAFolder",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"sub\\com1.log", 0, {}});
                     },
                     "Invalid file name in package: sub\\com1.log"},
        BuildRefusal{"TrailingDot",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"readme.", 0, {}});
                     },
                     "Invalid file name in package: readme."},
        BuildRefusal{"FolderWithTrailingBlank",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"dir \\x", 0, {}});
                     },
                     "Invalid file name in package: dir \\x"},
        BuildRefusal{"NamesDifferingInCase",
                     [](auto& f, auto&, auto&) {
                       f.push_back({"B.TXT", 0, {}});
                     },
                     "Two files in the package have the same name: B.TXT and b.txt"},
        BuildRefusal{
            "NamesDifferingInAnAccentedLetter",
            [](auto& f, auto&, auto&) {
              // \xC9 and \xE9 are the capital and the small accented e of code page 1252, so the
              // names differ in case alone. The message gives them in UTF-8, where each takes two
              // bytes.
              f.push_back({"\xC9t\xE9.txt", 0, {}});
              f.push_back({"\xE9t\xE9.txt", 0, {}});
            },
            "Two files in the package have the same name: \xC3\x89t\xC3\xA9.txt and \xC3\xA9t\xC3\xA9.txt"},
        BuildRefusal{"SetupNotEmbedded", [](auto&, auto& o, auto&) { o.setup_name = "SETUP.EXE"; },
                     "the setup program SETUP.EXE is not one of the embedded files"},
        BuildRefusal{"EmptySetupName", [](auto&, auto& o, auto&) { o.setup_name.clear(); }, "name is empty"},
        BuildRefusal{"EmptySetupProgram", [](auto& f, auto&, auto&) { f[1].contents.clear(); },
                     "setup.exe: the setup program is empty: there is no program to start"},
        BuildRefusal{"NoFiles", [](auto& f, auto&, auto&) { f.clear(); }, "no files"},
        BuildRefusal{"BadDictionary", [](auto&, auto& o, auto&) { o.dictionary_size = 8192; },
                     "dictionary size"},
        BuildRefusal{"StubNotPe", [](auto&, auto&, auto& s) { s = B(std::string(200, 'x')); },
                     "not a valid PE32"},
        BuildRefusal{"Stub64Bit", [](auto&, auto&, auto& s) { pe::StoreU16(s, PeFixture::kOptional, 0x20B); },
                     "PE32+"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- collecting files ----

std::vector<std::string> Names(const std::vector<PackageFile>& files) {
  std::vector<std::string> names;
  for (const PackageFile& f : files) names.push_back(f.name);
  // The order in which a folder is read is unspecified, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CollectFiles, NamesFilesRelativeToTheRootWithBackslashes) {
  TempDir dir;
  dir.Write("setup.exe", "MZ");
  dir.Write("sub/b.txt", "b");
  dir.Write("sub/deeper/c.txt", "c");
  dir.Write("caf\xC3\xA9.txt", "e");
  const CodePage cp;
  // The host's two-byte UTF-8 letter comes back as the single byte \xE9, and the folders below the
  // root are joined by backslashes.
  EXPECT_EQ(Names(CollectFiles(dir.path(), {"."}, cp, 7)),
            (std::vector<std::string>{"caf\xE9.txt", "setup.exe", "sub\\b.txt", "sub\\deeper\\c.txt"}));
  // A file named directly and again through its folder is taken once.
  const auto some = CollectFiles(dir.path(), {"sub", "setup.exe", "sub/b.txt"}, cp, 7);
  EXPECT_EQ(Names(some), (std::vector<std::string>{"setup.exe", "sub\\b.txt", "sub\\deeper\\c.txt"}));
  // The time passed to CollectFiles is used for all the files, whatever the file system says about
  // them.
  for (const PackageFile& f : some) EXPECT_EQ(f.filetime, 7u);
}

TEST(CollectFiles, TakesEachFilesModificationTime) {
  TempDir dir;
  dir.Write("a.txt", "contents");
  // The first element is the access time and the second the modification time. They differ so that
  // taking the wrong one would be noticed.
  const timespec times[2] = {{1600000000, 0}, {1700000000, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "a.txt").c_str(), times, 0), 0);
  const auto files = CollectFiles(dir.path(), {"a.txt"}, CodePage(), std::nullopt);
  ASSERT_EQ(files.size(), 1u);
  // A FILETIME counts units of 100 ns from 1601, and the large constant is the distance to 1970.
  // The 123456700 ns become 123456700 / 100 = 1234567 units, so fractions of a second are kept.
  EXPECT_EQ(files[0].filetime, 116444736000000000ull + 1700000000ull * 10000000 + 1234567);
  EXPECT_EQ(Bytes(files[0].Bytes().begin(), files[0].Bytes().end()), B("contents"));
}

TEST(CollectFiles, RefusesWhatCannotBeEmbedded) {
  TempDir dir;
  dir.Write("in/a.txt", "a");
  dir.Write("outside.txt", "o");
  // This name has no form in code page 1252. It does not disturb the next two checks, which ask
  // for one path each, and it fails the last one, which takes the whole folder.
  dir.Write("in/\xE4\xB8\xAD.txt", "x");
  const CodePage cp;
  // The file does exist next to the root, so the refusal concerns its place and not its absence.
  EXPECT_NE(
      MessageOf([&] { CollectFiles(dir.path() / "in", {"../outside.txt"}, cp, 0); }).find("lies outside"),
      std::string::npos);
  EXPECT_EQ(MessageOf([&] { CollectFiles(dir.path() / "in", {"missing"}, cp, 0); }),
            (dir.path() / "in" / "missing").string() + ": No such file or directory");
  // The message gives the name as it is on the host, in UTF-8, since it has no stored form.
  EXPECT_EQ(MessageOf([&] { CollectFiles(dir.path() / "in", {"."}, cp, 0); }),
            "file name \xE4\xB8\xAD.txt: character U+4E2D cannot be written in code page 1252; --codepage "
            "utf-8 can hold every character");
}

}  // namespace
}  // namespace sfx::test
