// PE32 parsing, the resource tree and rewriting an image's resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bytes.h"
#include "support/corpus.h"
#include "support/exception_message.h"
#include "support/pe_fixture.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::test {
namespace {

using namespace pe;

// A tree holding two RT_RCDATA texts and one named-type resource; the bytes live in the statics.
ResourceTree SampleTree() {
  static const Bytes hello = Text("hello");
  static const Bytes world = Text("world!!");
  static const Bytes file = Text("FILE-ENTRY");
  ResourceTree tree;
  // The two texts differ in language (0 and 1033) and in code page (0 and 1252), so a writer or
  // reader that loses either one is noticed when the tree is read back.
  tree[ResourceKey::Id(kRtRcData)][ResourceKey::Id(500)][ResourceKey::Id(0)] = {hello, 0};
  tree[ResourceKey::Id(kRtRcData)][ResourceKey::Id(501)][ResourceKey::Id(1033)] = {world, 1252};
  tree[ResourceKey::Name(u"FILES")][ResourceKey::Id(1000)][ResourceKey::Id(0)] = {file, 0};
  return tree;
}

// std::span has no operator==, so the tests copy spans into vectors before comparing them.
Bytes AsBytes(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// ---- parsing ----

struct Refusal {
  const char* name;
  // Changes one field of a valid file, at an offset the fixture publishes, so that everything
  // checked before that field still passes.
  std::function<void(Bytes&)> damage;
  const char* message;
};

// Picked up by GoogleTest through argument-dependent lookup, so a failing case is reported by its
// name.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ParseRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ParseRefusal, NamesWhatIsWrong) {
  Bytes file = PeFixture{}.Make();
  GetParam().damage(file);
  // The streamed part is evaluated only when the expectation fails; the file is then parsed a
  // second time to print the message it really gave.
  EXPECT_NE(MessageOf([&] { Image::Parse(file); }).find(GetParam().message), std::string::npos)
      << MessageOf([&] { Image::Parse(file); });
}

// Several values sit just past a limit or are hard to add up. 40 bytes cannot hold the 64-byte DOS
// header. A PE offset of 0xFFFFFF00 could wrap round if a length were added to it in 32 bits. 40
// section headers of 40 bytes need 1600 bytes, more than the 0x200 bytes of headers. 0x300 is not
// a power of two, and 17 is one more than the 16 data directories of the format.
INSTANTIATE_TEST_SUITE_P(
    Headers, ParseRefusal,
    ::testing::Values(
        Refusal{"NoMz", [](Bytes& f) { f[0] = 'X'; }, "no MZ header"},
        Refusal{"Tiny", [](Bytes& f) { f.resize(40); }, "no MZ header"},
        Refusal{"PeOffsetBeyondFile", [](Bytes& f) { StoreU32(f, 0x3C, 0xFFFFFF00u); },
                "PE header outside the file"},
        Refusal{"NoPeSignature", [](Bytes& f) { f[PeFixture::kPeOffset + 1] = 'X'; }, "no PE signature"},
        Refusal{"Pe32Plus", [](Bytes& f) { StoreU16(f, PeFixture::kOptional, kMagicPe32Plus); }, "PE32+"},
        Refusal{"Amd64", [](Bytes& f) { StoreU16(f, PeFixture::kCoff, 0x8664); }, "machine is not i386"},
        Refusal{"NoSections", [](Bytes& f) { StoreU16(f, PeFixture::kCoff + 2, 0); }, "no sections"},
        Refusal{"SectionTableBeyondHeaders", [](Bytes& f) { StoreU16(f, PeFixture::kCoff + 2, 40); },
                "section table outside the headers"},
        Refusal{"SectionBeyondFile", [](Bytes& f) { StoreU32(f, PeFixture::kSectionTable + 16, 0x100000); },
                "lies outside the file"},
        Refusal{"OddAlignment", [](Bytes& f) { StoreU32(f, PeFixture::kOptional + 36, 0x300); }, "alignment"},
        Refusal{"TooManyDirectories", [](Bytes& f) { StoreU32(f, PeFixture::kOptional + 92, 17); },
                "data directories"},
        Refusal{"OverlappingSections",
                [](Bytes& f) { StoreU32(f, PeFixture::kSectionTable + 40 + 12, 0x1000); }, "overlap"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeChecksum, AgreesWithTheChecksumsLinkersStored) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  for (const char* name : {"notepad.exe", "explorer.exe", "cmd.exe", "ntdll.dll"}) {
    const Bytes file = ReadCorpus(std::string("pe/") + name);
    ASSERT_FALSE(file.empty()) << name;
    const Image image = Image::Parse(file);
    // A stored checksum of 0 means that the linker wrote none, and comparing against it would
    // prove nothing about the algorithm.
    ASSERT_NE(image.CheckSum(), 0u) << name;
    EXPECT_EQ(ComputeChecksum(file, image.ChecksumOffset()), image.CheckSum()) << name;
  }
}

TEST(PeChecksum, CountsAnOddLastByteAndTheLength) {
  // Words 0x0201 and 0x0003 (the odd byte), field at 8 ignored: 0x0204 + length 3.
  const Bytes three = {0x01, 0x02, 0x03};
  EXPECT_EQ(ComputeChecksum(three, 8), 0x0204u + 3);
  // 0xFFFF + 0x0002 folds its carry back in: 0x0002; the field bytes at 4..7 are skipped.
  const Bytes carry = {0xFF, 0xFF, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  // The plain sum is 0x10001, whose carry is added back to give 0x0002. The length added at the
  // end is all 8 bytes, including the four of the skipped field.
  EXPECT_EQ(ComputeChecksum(carry, 4), 0x0002u + 8);
}

// ---- reading resource trees ----

TEST(ReadResources, ReadsTheTreeAnotherLinkerWrote) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  const Bytes file = ReadCorpus("pe/notepad.exe");
  const ResourceTree tree = ReadResources(Image::Parse(file));
  std::map<std::uint32_t, std::size_t> counts;
  // Counts the distinct names below each type, not the languages below each name.
  for (const auto& [type, names] : tree) counts[type.id] = names.size();
  const std::map<std::uint32_t, std::size_t> expected = {{3, 10}, {4, 1},  {5, 3}, {6, 4},
                                                         {9, 1},  {14, 1}, {24, 1}};
  EXPECT_EQ(counts, expected);
  // Looked up without a language, as callers do. The ASSERT that follows protects the dereference
  // after it.
  const ResourceData* manifest = FindResource(tree, ResourceKey::Id(kRtManifest), ResourceKey::Id(1));
  ASSERT_NE(manifest, nullptr);
  EXPECT_NE(std::string(manifest->bytes.begin(), manifest->bytes.end()).find("<assembly"), std::string::npos);
}

// An absent resource directory is not an error, so callers can add to the empty tree in the same
// way as to a filled one.
TEST(ReadResources, ImageWithoutResourcesGivesAnEmptyTree) {
  const Bytes file = PeFixture{}.Make();
  EXPECT_TRUE(ReadResources(Image::Parse(file)).empty());
}

// A resource section whose bytes a test damages after laying them out.
struct HostileTree {
  const char* name;
  // Gets a well-formed section together with the address it was laid out for. It runs before the
  // section is placed in the file, so the headers around it stay valid.
  std::function<void(Bytes& section, std::uint32_t rva)> damage;
};

void PrintTo(const HostileTree& c, std::ostream* os) { *os << c.name; }

class ReadResourcesRefusal : public ::testing::TestWithParam<HostileTree> {};

// Image::Parse is called outside MessageOf: the damaged section must still pass the header checks,
// and it is ReadResources that has to notice the damage. Every case expects the same message,
// whatever level of the tree is affected.
TEST_P(ReadResourcesRefusal, RaisesInsteadOfReadingOutOfBounds) {
  PeFixture fixture;
  // The fixture calls this from Make and passes the address at which the section will be loaded.
  // The layout needs that address because data entries hold RVAs, not offsets within the section.
  fixture.resources = [&](std::uint32_t rva) {
    Bytes section = BuildResourceSection(SampleTree(), rva);
    GetParam().damage(section, rva);
    return section;
  };
  const Bytes file = fixture.Make();
  const Image image = Image::Parse(file);
  EXPECT_NE(MessageOf([&] { ReadResources(image); }).find("damaged resource directory"), std::string::npos)
      << MessageOf([&] { ReadResources(image); });
}

// Root (16 + 2 entries) at 0: entry 0 is the named type "FILES", entry 1 RT_RCDATA.
INSTANTIATE_TEST_SUITE_P(
    Hostile, ReadResourcesRefusal,
    ::testing::Values(
        HostileTree{"LoopToRoot", [](Bytes& s, std::uint32_t) { StoreU32(s, 16 + 4, 0x80000000u); }},
        HostileTree{"SubdirectoryOutside", [](Bytes& s, std::uint32_t) { StoreU32(s, 16 + 4, 0x80FFFFF0u); }},
        HostileTree{"NameOutside", [](Bytes& s, std::uint32_t) { StoreU32(s, 16, 0x8FFFFFF0u); }},
        HostileTree{"HugeEntryCount", [](Bytes& s, std::uint32_t) { StoreU16(s, 14, 0xFFFF); }},
        HostileTree{"DataAtTypeLevel", [](Bytes& s, std::uint32_t) { StoreU32(s, 16 + 4, 0x40); }},
        HostileTree{"DuplicateKey",
                    [](Bytes& s, std::uint32_t) {
                      // Make RT_RCDATA's second name (501) a second 500.
                      const std::uint32_t rcdata = LoadU32(s, 16 + 8 + 4) & 0x7FFFFFFF;
                      // 16 skips the table's header and 8 its first entry, which leads to the key
                      // of the second entry. The top bit was masked off above because it only
                      // marks the value as the offset of a subdirectory.
                      StoreU32(s, rcdata + 16 + 8, 500);
                    }},
        HostileTree{"DataOutsideTheImage",
                    [](Bytes& s, std::uint32_t) {
                      // The first data entry follows the directory tables; send its RVA far away.
                      const std::uint32_t files = LoadU32(s, 16 + 4) & 0x7FFFFFFF;
                      // Walks down type, name and language by reading the second field of the
                      // first entry each time. At the first two levels the value carries the
                      // subdirectory bit and has to be masked; at the language level the bit is
                      // clear and the value is the offset of the data entry.
                      const std::uint32_t name = LoadU32(s, files + 16 + 4) & 0x7FFFFFFF;
                      const std::uint32_t data = LoadU32(s, name + 16 + 4);
                      // The RVA is the first field of a data entry, so writing at its offset
                      // changes nothing else.
                      StoreU32(s, data, 0x7FFF0000);
                    }},
        HostileTree{"SubdirectoryBelowLanguage",
                    [](Bytes& s, std::uint32_t) {
                      const std::uint32_t files = LoadU32(s, 16 + 4) & 0x7FFFFFFF;
                      const std::uint32_t name = LoadU32(s, files + 16 + 4) & 0x7FFFFFFF;
                      // With the top bit set, the language entry claims to lead to another
                      // directory, here the one for FILES. The tree has exactly three levels, and
                      // a reader that followed this entry would go round in a circle.
                      StoreU32(s, name + 16 + 4, 0x80000000u | files);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- laying out a resource section ----

TEST(BuildResourceSection, StoresNamesFirstByUtf16ThenIdsAscending) {
  static const Bytes x = Text("x");
  ResourceTree tree;
  // Inserted out of order and in mixed case. Names sort by their UTF-16 units without folding
  // case: AB (0x41), B (0x42), a (0x61), b (0x62) and last the accented letter (0xE9).
  for (const std::u16string& name : {std::u16string(u"b"), std::u16string(u"\u00e9"), std::u16string(u"B"),
                                     std::u16string(u"a"), std::u16string(u"AB")}) {
    tree[ResourceKey::Name(name)][ResourceKey::Id(1)][ResourceKey::Id(0)] = {x, 0};
  }
  for (const std::uint32_t id : {300u, 5u, 24u})
    tree[ResourceKey::Id(id)][ResourceKey::Id(1)][ResourceKey::Id(0)] = {x, 0};
  const Bytes section = BuildResourceSection(tree, 0x5000);

  // The counts of named and numbered entries are two 16-bit fields at the end of the table's
  // 16-byte header. The ASSERTs make sure that the eight entries read below exist.
  ASSERT_EQ(LoadU16(section, 12), 5);  // named entries
  ASSERT_EQ(LoadU16(section, 14), 3);  // id entries
  std::vector<std::u16string> names;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 8; ++i) {
    // Entries are 8 bytes each and follow the header directly, so entry 5, the first numbered one,
    // is at 16 + 40 = 56.
    const std::uint32_t field = LoadU32(section, 16 + 8 * static_cast<std::size_t>(i));
    if ((field & 0x80000000u) != 0) {
      // With the top bit removed, the field is an offset from the start of the section to a
      // counted string: a 16-bit length in characters, then the characters, with no NUL to stop
      // at.
      const std::uint32_t at = field & 0x7FFFFFFF;
      std::u16string name;
      for (std::size_t c = 0; c < LoadU16(section, at); ++c)
        name += static_cast<char16_t>(LoadU16(section, at + 2 + 2 * c));
      names.push_back(name);
      // Both lists are gathered in file order, so this check together with the comparisons below
      // pins down the order of the whole table.
      EXPECT_TRUE(ids.empty()) << "a name after a number at entry " << i;
    } else {
      ids.push_back(field);
    }
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"AB", u"B", u"a", u"b", u"\u00e9"}));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 24, 300}));
}

TEST(BuildResourceSection, DataEntriesCarryRvasOfAlignedData) {
  // Used only for the size comparison at the end. The section that is read back is built by the
  // fixture, at the address it chooses.
  const Bytes section = BuildResourceSection(SampleTree(), 0x7000);
  PeFixture fixture;
  fixture.resources = [](std::uint32_t rva) { return BuildResourceSection(SampleTree(), rva); };
  const Bytes file = fixture.Make();
  const Image image = Image::Parse(file);
  const ResourceTree back = ReadResources(image);
  const ResourceData* hello = FindResource(back, ResourceKey::Id(kRtRcData), ResourceKey::Id(500));
  const ResourceData* world = FindResource(back, ResourceKey::Id(kRtRcData), ResourceKey::Id(501));
  const ResourceData* entry = FindResource(back, ResourceKey::Name(u"FILES"), ResourceKey::Id(1000));
  ASSERT_TRUE(hello && world && entry);
  EXPECT_EQ(AsBytes(hello->bytes), Text("hello"));
  EXPECT_EQ(AsBytes(world->bytes), Text("world!!"));
  EXPECT_EQ(world->codepage, 1252u);
  EXPECT_EQ(back.at(ResourceKey::Id(kRtRcData)).at(ResourceKey::Id(501)).begin()->first,
            ResourceKey::Id(1033));
  EXPECT_EQ(AsBytes(entry->bytes), Text("FILE-ENTRY"));
  for (const ResourceData* d : {hello, world, entry}) {
    // Subtracting the start of the file gives a file offset. Taking off another 0x200, the size of
    // the headers, does not change the remainder, because 0x200 is itself a multiple of 8.
    EXPECT_EQ((d->bytes.data() - file.data() - 0x200) % 8, 0) << "data 8-aligned within the section";
  }
  // The same layout at another address differs only in the RVAs.
  EXPECT_EQ(section.size(), BuildResourceSection(SampleTree(), 0x9000).size());
}

// ---- rewriting an image ----

struct Rewritten {
  Bytes file;
  // Filled in the order the warnings are raised. Tests check that it is empty as well as what it
  // contains, so an unexpected warning fails them too.
  std::vector<std::string> warnings;
};

// Parses the file and rewrites it in one step, collecting warnings in place of printing them.
// Without a stamp the file's own time stamp is kept.
Rewritten Rewrite(std::span<const std::uint8_t> file, const ResourceTree& tree,
                  std::optional<std::uint32_t> stamp = std::nullopt) {
  Rewritten out;
  RewriteOptions options;
  options.time_date_stamp = stamp;
  // Captures out by reference. That holds because the callback is needed only during the
  // RewriteResources call below, while out is still in scope.
  options.warn = [&](const std::string& w) { out.warnings.push_back(w); };
  out.file = RewriteResources(Image::Parse(file), tree, options);
  return out;
}

void ExpectSaneImage(const Bytes& file) {
  const Image image = Image::Parse(file);
  EXPECT_EQ(ComputeChecksum(file, image.ChecksumOffset()), image.CheckSum());
  const Section& last = image.Sections().back();
  EXPECT_EQ(LoadU32(file, image.OptionalOffset() + 56),
            AlignUp(last.virtual_address + last.MappedSize(), image.SectionAlignment()));
  for (const Section& s : image.Sections()) {
    EXPECT_EQ(s.raw_pointer % image.FileAlignment(), 0u) << s.name;
    EXPECT_EQ(s.raw_size % image.FileAlignment(), 0u) << s.name;
  }
  // One section named .rsrc, and the resource directory at its start.
  const auto named = std::count_if(image.Sections().begin(), image.Sections().end(),
                                   [](const Section& s) { return s.name == ".rsrc"; });
  EXPECT_EQ(named, 1);
  const Section* resources = image.SectionAt(image.Directory(kDirResource).address);
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->name, ".rsrc");
  // On a page of the file, so that Wine maps the resources instead of copying them at each start.
  EXPECT_EQ(resources->raw_pointer % std::min<std::uint32_t>(image.SectionAlignment(), 4096), 0u);
  EXPECT_EQ(image.Directory(kDirResource).address, resources->virtual_address);
}

TEST(RewriteResources, AddsASectionToAnImageWithoutResources) {
  const Bytes stub = PeFixture{}.Make();
  const Rewritten out = Rewrite(stub, SampleTree(), 0x5F5E1000);
  ExpectSaneImage(out.file);
  const Image image = Image::Parse(out.file);
  ASSERT_EQ(image.Sections().size(), 3u);
  EXPECT_EQ(image.Sections().back().name, ".rsrc");
  EXPECT_EQ(image.TimeDateStamp(), 0x5F5E1000u);
  EXPECT_TRUE(out.warnings.empty());
  // Offset 8 of the optional header is the total of initialized data: 0x200 from the stub's own
  // sections plus 0x200 for the new one.
  EXPECT_EQ(LoadU32(out.file, image.OptionalOffset() + 8), 0x200u + 0x200u)
      << "initialized data grows by the section";
  const ResourceTree back = ReadResources(image);
  // Two types, RT_RCDATA and FILES; the two texts share the first.
  EXPECT_EQ(back.size(), 2u);
  // The original sections are untouched.
  EXPECT_TRUE(std::equal(stub.begin() + 0x200, stub.end(), out.file.begin() + 0x200));
}

TEST(RewriteResources, ReplacesALastResourceSectionInPlace) {
  PeFixture fixture;
  // Much larger than the sample tree, so the new section needs less room than the old one and the
  // file has to become shorter.
  static const Bytes big(5000, 0xAB);
  fixture.resources = [](std::uint32_t rva) {
    ResourceTree tree;
    tree[ResourceKey::Id(kRtVersion)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {big, 0};
    return BuildResourceSection(tree, rva);
  };
  const Bytes stub = fixture.Make();
  const Rewritten out = Rewrite(stub, SampleTree());
  ExpectSaneImage(out.file);
  const Image image = Image::Parse(out.file);
  EXPECT_EQ(image.Sections().size(), 3u);
  // As the last section it can change its size freely, so it keeps its address and no extra
  // section header is needed.
  EXPECT_EQ(image.Sections().back().virtual_address, fixture.resources_rva);
  EXPECT_LT(out.file.size(), stub.size()) << "the old, larger section is gone";
  EXPECT_EQ(image.TimeDateStamp(), 0x12345678u) << "kept without a new stamp";
  // Rewriting the result with the same tree changes nothing.
  EXPECT_EQ(Rewrite(out.file, SampleTree()).file, out.file);
}

TEST(RewriteResources, MovesAResourceSectionThatIsNotLast) {
  PeFixture fixture;
  fixture.resources_last = false;
  fixture.resources = [](std::uint32_t rva) { return BuildResourceSection(SampleTree(), rva); };
  const Bytes stub = fixture.Make();
  // The tree refers to bytes inside stub, so stub has to stay alive and unchanged until the
  // rewrite has copied them.
  ResourceTree tree = ReadResources(Image::Parse(stub));
  static const Bytes extra = Text("extra");
  tree[ResourceKey::Id(kRtRcData)][ResourceKey::Id(502)][ResourceKey::Id(0)] = {extra, 0};
  const Rewritten out = Rewrite(stub, tree);
  ExpectSaneImage(out.file);
  const Image image = Image::Parse(out.file);
  // Two plain sections, the old resource section, .reloc and the new .rsrc. ExpectSaneImage
  // accepts only one section called .rsrc, so the old one must have lost that name.
  ASSERT_EQ(image.Sections().size(), 5u);
  EXPECT_EQ(image.Sections()[3].name, ".reloc");
  const ResourceTree back = ReadResources(image);
  // The stub's 500 and 501 and the added 502.
  EXPECT_EQ(back.at(ResourceKey::Id(kRtRcData)).size(), 3u);
  EXPECT_NE(FindResource(back, ResourceKey::Name(u"FILES"), ResourceKey::Id(1000)), nullptr);
}

// The relocation section of stub, found by its directory entry, is in out with the same bytes,
// and out's directory entry names the same table at its new place.
void ExpectRelocationsMoved(const Bytes& stub, const Bytes& out) {
  const Image before = Image::Parse(stub);
  const Image after = Image::Parse(out);
  const DataDirectory old_dir = before.Directory(kDirBaseRelocation);
  const DataDirectory new_dir = after.Directory(kDirBaseRelocation);
  const Section* old_section = before.SectionAt(old_dir.address);
  const Section* new_section = after.SectionAt(new_dir.address);
  // Both sections are dereferenced in every check below, so a directory entry that points nowhere
  // has to stop the helper.
  ASSERT_NE(old_section, nullptr);
  ASSERT_NE(new_section, nullptr);
  EXPECT_EQ(new_section->name, old_section->name);
  EXPECT_EQ(new_dir.size, old_dir.size);
  // The table need not begin at the start of its section, so it is the distance from the start
  // that must be kept, not the address.
  EXPECT_EQ(new_dir.address - new_section->virtual_address, old_dir.address - old_section->virtual_address);
  EXPECT_EQ(new_section->virtual_size, old_section->virtual_size);
  EXPECT_EQ(new_section->characteristics, old_section->characteristics);
  // Compares the table itself as reached through each image's own directory entry, which fails if
  // the entry was changed without moving the bytes, or the other way round.
  EXPECT_EQ(AsBytes(*after.BytesAt(new_dir.address, new_dir.size)),
            AsBytes(*before.BytesAt(old_dir.address, old_dir.size)));
  // It follows the resource section directly.
  const Section* resources = after.SectionAt(after.Directory(kDirResource).address);
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(new_section->virtual_address,
            AlignUp(resources->virtual_address + resources->MappedSize(), after.SectionAlignment()));
  // In memory the next section begins at an aligned address, but in the file it follows at once,
  // because raw sizes are already multiples of the file alignment.
  EXPECT_EQ(new_section->raw_pointer, resources->raw_pointer + resources->raw_size);
}

// One pair of old and new sizes for the resource section that the relocations follow.
struct GrowthCase {
  const char* name;
  std::size_t old_size;  // of the stub's one resource
  std::size_t new_size;  // of the resource that replaces it
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class RelocationMove : public ::testing::TestWithParam<GrowthCase> {};

// The relocations can be moved because nothing refers to their section except its directory entry.
// So .rsrc stays at its address with its new size, and .reloc is placed again behind it; no
// section is added and no warning is given.
TEST_P(RelocationMove, KeepsOneResourceSectionAndMovesTheRelocationsBehindIt) {
  static Bytes old_data;
  // The static is created once for all cases, so its contents are set again here for each one. It
  // is static so that the lambda below can use it without a capture.
  old_data.assign(GetParam().old_size, 0xAB);
  PeFixture fixture;
  fixture.resources_last = false;
  fixture.relocation_directory = true;
  fixture.resources = [](std::uint32_t rva) {
    ResourceTree tree;
    tree[ResourceKey::Id(kRtVersion)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {old_data, 0};
    return BuildResourceSection(tree, rva);
  };
  const Bytes stub = fixture.Make();
  const Bytes new_data(GetParam().new_size, 0xCD);
  ResourceTree tree;
  tree[ResourceKey::Id(kRtRcData)][ResourceKey::Id(500)][ResourceKey::Id(0)] = {new_data, 0};
  const Rewritten out = Rewrite(stub, tree);
  ExpectSaneImage(out.file);
  EXPECT_TRUE(out.warnings.empty());
  const Image image = Image::Parse(out.file);
  ASSERT_EQ(image.Sections().size(), 4u);
  EXPECT_EQ(image.Sections()[2].name, ".rsrc");
  EXPECT_EQ(image.Sections()[2].virtual_address, fixture.resources_rva);
  EXPECT_EQ(image.Sections()[3].name, ".reloc");
  ExpectRelocationsMoved(stub, out.file);
  // The temporary tree lives until the end of the whole expression, long enough for AsBytes to
  // copy the data, which itself lies in out.file.
  EXPECT_EQ(
      AsBytes(FindResource(ReadResources(image), ResourceKey::Id(kRtRcData), ResourceKey::Id(500))->bytes),
      new_data);
  // The sections before the resources are untouched.
  EXPECT_TRUE(std::equal(stub.begin() + 0x200, stub.begin() + 0x600, out.file.begin() + 0x200));
  // Rewriting the result with the same tree changes nothing.
  EXPECT_EQ(Rewrite(out.file, tree).file, out.file);
}

// The new place of .reloc is worked out from the end of the resource section, so it has to come
// out right when that end moves up, moves down or stays where it was.
INSTANTIATE_TEST_SUITE_P(Sizes, RelocationMove,
                         ::testing::Values(GrowthCase{"Grows", 100, 9000}, GrowthCase{"Shrinks", 9000, 100},
                                           GrowthCase{"SameSize", 300, 300},
                                           GrowthCase{"GrowsPastASectionAlignment", 10, 70000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ImmovableCase {
  const char* name;
  // Each change takes away one of the conditions for moving the section and leaves the file
  // parseable.
  std::function<void(Bytes&)> change;  // applied to a stub whose relocations could move
};

void PrintTo(const ImmovableCase& c, std::ostream* os) { *os << c.name; }

class ImmovableFollower : public ::testing::TestWithParam<ImmovableCase> {};

// When the section behind the resources has to stay, there is no room to grow in place. The new
// resources then go into a section of their own at the end, the directory entry is pointed there,
// and the old section keeps its address and bytes under the name .unused.
TEST_P(ImmovableFollower, AppendsTheResourcesAndMarksTheOldSectionUnused) {
  PeFixture fixture;
  fixture.resources_last = false;
  fixture.relocation_directory = true;
  fixture.resources = [](std::uint32_t rva) { return BuildResourceSection(SampleTree(), rva); };
  Bytes stub = fixture.Make();
  GetParam().change(stub);
  // Parsed after the change, so the comparisons below are made against the altered stub, not the
  // fixture's first output.
  const Image before = Image::Parse(stub);
  const Rewritten out = Rewrite(stub, SampleTree());
  ExpectSaneImage(out.file);
  // Exactly one, and an ASSERT because the first warning is read next.
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_NE(out.warnings[0].find("cannot move"), std::string::npos) << out.warnings[0];
  EXPECT_NE(out.warnings[0].find(".unused"), std::string::npos) << out.warnings[0];
  const Image image = Image::Parse(out.file);
  ASSERT_EQ(image.Sections().size(), 5u);
  EXPECT_EQ(image.Sections()[2].name, ".unused");
  EXPECT_EQ(image.Sections()[3].name, ".reloc");
  EXPECT_EQ(image.Sections()[4].name, ".rsrc");
  EXPECT_EQ(image.Directory(kDirResource).address, image.Sections()[4].virtual_address);
  // Everything the old sections held stays where it was.
  for (std::size_t i = 0; i < 4; ++i) {
    // The old resource section is among these four. Only its header changes, so its bytes must
    // still be found at the same place in the file.
    const Section& s = before.Sections()[i];
    EXPECT_EQ(image.Sections()[i].virtual_address, s.virtual_address);
    EXPECT_TRUE(std::equal(stub.begin() + s.raw_pointer, stub.begin() + s.raw_pointer + s.raw_size,
                           out.file.begin() + s.raw_pointer));
  }
  EXPECT_EQ(image.Directory(kDirBaseRelocation).address, before.Directory(kDirBaseRelocation).address);
}

// Header of the fourth section: two plain ones and .rsrc come before .reloc.
constexpr std::size_t kRelocationHeader = PeFixture::kSectionTable + 3 * kSectionHeaderSize;

// The offsets are fields of the PE32 format. Data directories start at 96 in the optional header
// and take 8 bytes each, and the entry point is at 16. In a section header the address is at 12
// and the flags are at 36. 0x60000020 marks readable, executable code, and 0xC2000040 is
// discardable data that can also be written.
INSTANTIATE_TEST_SUITE_P(
    Followers, ImmovableFollower,
    ::testing::Values(
        ImmovableCase{"NoRelocationDirectory",
                      [](Bytes& f) { StoreU32(f, PeFixture::kOptional + 96 + 8 * kDirBaseRelocation, 0); }},
        ImmovableCase{"ExecutableSection", [](Bytes& f) { StoreU32(f, kRelocationHeader + 36, 0x60000020); }},
        ImmovableCase{"WritableSection", [](Bytes& f) { StoreU32(f, kRelocationHeader + 36, 0xC2000040); }},
        ImmovableCase{
            "EntryPointInside",
            [](Bytes& f) { StoreU32(f, PeFixture::kOptional + 16, LoadU32(f, kRelocationHeader + 12)); }},
        ImmovableCase{"AnotherDirectoryInside",
                      [](Bytes& f) {
                        // The debug directory, in the same section as the relocations.
                        StoreU32(f, PeFixture::kOptional + 96 + 8 * 6, LoadU32(f, kRelocationHeader + 12));
                        // Gives the entry a size as well as an address, so that it counts as a
                        // directory in use.
                        StoreU32(f, PeFixture::kOptional + 96 + 8 * 6 + 4, 4);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewriteResources, KeepsTheResourcesOfARealExecutable) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  const Bytes stub = ReadCorpus("pe/notepad.exe");
  // Starts from all the resources the program has and only adds to them, as a package build does.
  ResourceTree tree = ReadResources(Image::Parse(stub));
  const std::size_t types = tree.size();
  static const Bytes entry = Text("x");
  tree[ResourceKey::Name(u"FILES")][ResourceKey::Id(1000)][ResourceKey::Id(0)] = {entry, 0};
  const Rewritten out = Rewrite(stub, tree);
  ExpectSaneImage(out.file);
  // Its .reloc section, behind .rsrc, moves behind the new one.
  ExpectRelocationsMoved(stub, out.file);
  EXPECT_TRUE(out.warnings.empty());
  const ResourceTree back = ReadResources(Image::Parse(out.file));
  EXPECT_EQ(back.size(), types + 1);
  const auto icons = back.at(ResourceKey::Id(kRtIcon));
  // Copies the inner map before the temporary tree is destroyed. The spans in the copy stay valid
  // because they refer to stub.
  const auto old_icons = ReadResources(Image::Parse(stub)).at(ResourceKey::Id(kRtIcon));
  // Equal sizes are required before the loop, which moves both iterators together but tests only
  // one of them for the end.
  ASSERT_EQ(icons.size(), old_icons.size());
  for (auto a = icons.begin(), b = old_icons.begin(); a != icons.end(); ++a, ++b) {
    EXPECT_EQ(AsBytes(a->second.begin()->second.bytes), AsBytes(b->second.begin()->second.bytes));
  }
}

TEST(RewriteResources, MovesTheSymbolTableWithTheDataAfterTheSections) {
  PeFixture fixture;
  fixture.overlay = Text("....SYMBOLS-HERE....");
  // The position of the symbols within the data after the sections, just behind the four dots.
  fixture.symbols_at = 4;
  const Bytes stub = fixture.Make();
  const Rewritten out = Rewrite(stub, SampleTree());
  ExpectSaneImage(out.file);
  // Offset 8 of the COFF header holds the position of the symbol table counted from the start of
  // the file. Adding a section pushes the trailing data back, so the field has to grow by the same
  // amount.
  const std::uint32_t symbols = LoadU32(out.file, PeFixture::kCoff + 8);
  // SYMBOLS-HERE is 12 characters long. The check keeps the iterators below inside the file if the
  // field was adjusted wrongly.
  ASSERT_LT(symbols + 12, out.file.size());
  EXPECT_EQ(std::string(out.file.begin() + symbols, out.file.begin() + symbols + 12), "SYMBOLS-HERE");
}

// A signature covers the contents of the file, so it cannot stay valid once the resources change.
// The table is left out and its directory entry cleared, while other trailing data is kept.
TEST(RewriteResources, DropsACertificateWithAWarning) {
  PeFixture fixture;
  fixture.overlay = Text("tail");
  fixture.certificate = Text("CERTIFICATE-TABLE-BYTES");
  const Bytes stub = fixture.Make();
  const Rewritten out = Rewrite(stub, SampleTree());
  ExpectSaneImage(out.file);
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_NE(out.warnings[0].find("signature is removed"), std::string::npos);
  const Image image = Image::Parse(out.file);
  EXPECT_EQ(image.Directory(kDirSecurity).address, 0u);
  EXPECT_EQ(image.Directory(kDirSecurity).size, 0u);
  // Searches the whole file as text, because certificate bytes left anywhere, even with no
  // directory entry pointing at them, count as a failure.
  const std::string text(out.file.begin(), out.file.end());
  EXPECT_EQ(text.find("CERTIFICATE"), std::string::npos);
  EXPECT_NE(text.find("tail"), std::string::npos) << "other data after the sections stays";
}

TEST(RewriteResources, RefusesWhenTheHeadersHaveNoRoomForASection) {
  for (const bool with_resources : {false, true}) {
    PeFixture fixture;
    // Either way there are five section headers: five plain sections, or three together with .rsrc
    // and .reloc. A sixth of 40 bytes would run into the data of the first section.
    fixture.plain_sections = with_resources ? 3 : 5;  // fills the 0x200 bytes of headers exactly
    if (with_resources) {
      fixture.resources_last = false;
      fixture.resources = [](std::uint32_t rva) { return BuildResourceSection(SampleTree(), rva); };
    }
    const Bytes stub = fixture.Make();
    const std::string message = MessageOf([&] { Rewrite(stub, SampleTree()); });
    EXPECT_NE(message.find("no room"), std::string::npos) << message;
    // Both refusals say that there is no room, but each also gives the reason a new section was
    // needed at all.
    EXPECT_NE(message.find(with_resources ? "not the last section" : "no resource section"),
              std::string::npos)
        << message;
  }
}

TEST(RewriteResources, RefusesAnImageWithoutAResourceDirectoryEntry) {
  PeFixture fixture;
  // Leaves only the entries 0 and 1, while the resource directory is entry 2, so there is no field
  // in which to record where the resources are.
  fixture.directory_count = 2;
  const Bytes stub = fixture.Make();
  EXPECT_NE(MessageOf([&] { Rewrite(stub, SampleTree()); }).find("no resource data directory"),
            std::string::npos);
}

TEST(CheckImageLimits, RefusesWhatThe32BitFieldsCannotHold) {
  // 0xFFFFFFFF is the largest value a 32-bit field can hold and must pass; one more is refused.
  // The two limits are tried one at a time, so that each is shown to be checked by itself. Passing
  // plain numbers avoids having to build a file of 4 GiB.
  EXPECT_NO_THROW(CheckImageLimits(0xFFFFFFFFull, 0xFFFFFFFFull));
  EXPECT_NE(MessageOf([] { CheckImageLimits(0x100000000ull, 0x1000); }).find("4 GiB"), std::string::npos);
  EXPECT_NE(MessageOf([] { CheckImageLimits(0x1000, 0x100000000ull); }).find("4 GiB"), std::string::npos);
}

}  // namespace
}  // namespace sfx::test
