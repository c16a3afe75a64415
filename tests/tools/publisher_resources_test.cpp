// Writing a package's icon, version and execution level into a resource tree: what replaces
// what, which ids the images get, and what stays.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/exception.h"
#include "support/bytes.h"
#include "support/exception_message.h"
#include "support/icon_fixture.h"
#include "tools/sfxpack/manifest.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/publisher_resources.h"

namespace sfx::test {
namespace {

using namespace pack;

using pe::ResourceKey;

// Returns a view into the stored element, so the storage must live as long as a tree entry made
// from the result.
std::span<const std::uint8_t> Keep(ResourceStorage& storage, Bytes bytes) {
  storage.push_back(std::move(bytes));
  return storage.back();
}

// Lists the ids in the tree's own key order, so callers can compare with a sorted list. A missing
// type gives an empty list, not an error.
std::vector<std::uint32_t> Ids(const pe::ResourceTree& tree, std::uint32_t type) {
  std::vector<std::uint32_t> ids;
  const auto t = tree.find(ResourceKey::Id(type));
  if (t == tree.end()) return ids;
  for (const auto& [name, languages] : t->second) ids.push_back(name.id);
  return ids;
}

// A stub's tree: a group (id 5) of icons 1 and 2, a second group of icon 3, an icon 4 no group
// lists, a version resource and a manifest.
struct StubTree {
  // Owns the bytes that most of the tree's entries point into. The tests pass it to
  // ApplyPublisherResources together with the tree.
  ResourceStorage storage;
  pe::ResourceTree tree;
  std::vector<IconImage> stub_images;
  // Set by its initializer before the constructor body runs, so ReadIconFile finds it filled.
  Bytes icon_file = IconFixture::File({IconFixture::Dib(16, 16, 4), IconFixture::Dib(32, 32, 4)});

  StubTree() {
    stub_images = ReadIconFile(icon_file);
    const auto english = ResourceKey::Id(1033);
    // All four icons share the bytes of the first image. The contents do not matter here, and a
    // stub icon can later be recognised by its data pointer.
    for (const std::uint32_t id : {1u, 2u, 3u, 4u})
      tree[ResourceKey::Id(pe::kRtIcon)][ResourceKey::Id(id)][english] = {stub_images[0].bytes, 0};
    // The ids pair with the images by position: this group lists image 0 as icon 1 and image 1 as
    // icon 2.
    const std::uint16_t first[] = {1, 2};
    const std::uint16_t second[] = {3};
    tree[ResourceKey::Id(pe::kRtGroupIcon)][ResourceKey::Id(5)][english] = {
        Keep(storage, GroupIconBytes(stub_images, first)), 0};
    // This group has a text name where the first has a number, which lets the icon test check
    // which of the two keys is kept.
    tree[ResourceKey::Id(pe::kRtGroupIcon)][ResourceKey::Name(u"OTHER")][english] = {
        Keep(storage, GroupIconBytes(std::span(stub_images).first(1), second)), 0};
    // Stored under language 0, while a new version goes under 1033. An implementation that only
    // added its own entry would leave two languages here.
    tree[ResourceKey::Id(pe::kRtVersion)][ResourceKey::Id(1)][ResourceKey::Id(0)] = {
        Keep(storage, Bytes(8, 1)), 0};
    const std::string manifest = "<a><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></a>";
    tree[ResourceKey::Id(pe::kRtManifest)][ResourceKey::Id(1)][english] = {
        Keep(storage, Bytes(manifest.begin(), manifest.end())), 0};
    // Raw data that none of the publisher's options concerns; the next test checks that it stays
    // too.
    tree[ResourceKey::Id(pe::kRtRcData)][ResourceKey::Id(500)][ResourceKey::Id(0)] = {Keep(storage, Bytes{0}),
                                                                                      0};
  }
};

TEST(PublisherResources, NothingGivenChangesNothing) {
  StubTree stub;
  // Copying the tree copies the views and not the bytes, so both trees point to the same buffers.
  const pe::ResourceTree before = stub.tree;
  ApplyPublisherResources(stub.tree, {}, stub.storage);
  // The loops below walk only the old tree, so a type that was added would be noticed just by this
  // count.
  ASSERT_EQ(stub.tree.size(), before.size());
  for (const auto& [type, names] : before) {
    for (const auto& [name, languages] : names) {
      for (const auto& [lang, data] : languages) {
        const auto& now = stub.tree.at(type).at(name).at(lang);
        // Equal pointers say more than equal contents: the entry was left alone, not rebuilt with
        // the same bytes.
        EXPECT_EQ(now.bytes.data(), data.bytes.data());
        EXPECT_EQ(now.bytes.size(), data.bytes.size());
      }
    }
  }
}

TEST(PublisherResources, TheIconReplacesEveryGroupAndTheImagesTheyList) {
  StubTree stub;
  const Bytes file = IconFixture::File(IconFixture::Sample());
  PublisherOptions options;
  options.icon = ReadIconFile(file);
  ApplyPublisherResources(stub.tree, options, stub.storage);

  // Icon 4, which no group listed, stays; the new images take the free ids around it.
  EXPECT_EQ(Ids(stub.tree, pe::kRtIcon), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  // The pointer shows that this is still the stub's icon and not a new image that was given id 4.
  EXPECT_EQ(stub.tree.at(ResourceKey::Id(pe::kRtIcon)).at(ResourceKey::Id(4)).begin()->second.bytes.data(),
            stub.stub_images[0].bytes.data());
  // Removing the two groups frees ids 1 and 2 and then 3, while 4 stays taken. The four new images
  // therefore get 1, 2, 3 and 5, in the file's order.
  const std::uint16_t image_ids[] = {1, 2, 3, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& languages = stub.tree.at(ResourceKey::Id(pe::kRtIcon)).at(ResourceKey::Id(image_ids[i]));
    // One language per id means that the stub's old icon is gone, not kept beside the new one.
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages.begin()->first, ResourceKey::Id(1033));
    // The tree points to the image's own bytes and makes no copy, so what backs options.icon must
    // outlive the use of the tree.
    EXPECT_EQ(languages.begin()->second.bytes.data(), options.icon[i].bytes.data());
  }
  // One group, under the first group's key, listing the images in the file's order.
  const auto& groups = stub.tree.at(ResourceKey::Id(pe::kRtGroupIcon));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.begin()->first, ResourceKey::Name(u"OTHER"));  // names sort before numbers
  const auto group = groups.begin()->second.at(ResourceKey::Id(1033)).bytes;
  EXPECT_EQ(GroupIconIds(group), (std::vector<std::uint16_t>{1, 2, 3, 5}));
  // Compares the whole group, so the sizes and colour depths recorded for the images are checked
  // along with their ids.
  EXPECT_EQ(Bytes(group.begin(), group.end()), GroupIconBytes(options.icon, image_ids));
}

// With no group whose key could be reused, the new one gets id 1 and language 1033, and image ids
// start at 1 in an empty tree.
TEST(PublisherResources, AStubWithoutIconsGetsGroupOne) {
  pe::ResourceTree tree;
  ResourceStorage storage;
  const Bytes file = IconFixture::File({IconFixture::Png(256, 256)});
  PublisherOptions options;
  options.icon = ReadIconFile(file);
  ApplyPublisherResources(tree, options, storage);
  EXPECT_EQ(Ids(tree, pe::kRtIcon), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(Ids(tree, pe::kRtGroupIcon), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(tree.at(ResourceKey::Id(pe::kRtGroupIcon)).begin()->second.contains(ResourceKey::Id(1033)));
}

TEST(PublisherResources, TheVersionReplacesTheStubsOwn) {
  StubTree stub;
  PublisherOptions options;
  options.version = VersionInfo{ParseVersion("1.2", "f"), ParseVersion("1.2", "p"), {{"ProductName", "X"}}};
  ApplyPublisherResources(stub.tree, options, stub.storage);
  const auto& versions = stub.tree.at(ResourceKey::Id(pe::kRtVersion));
  ASSERT_EQ(versions.size(), 1u);
  const auto& languages = versions.at(ResourceKey::Id(1));
  ASSERT_EQ(languages.size(), 1u);
  // 0x409 is 1033, US English. Together with the count above, it shows that the stub's entry under
  // language 0 was removed.
  const auto bytes = languages.at(ResourceKey::Id(0x409)).bytes;
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), VersionInfoBytes(*options.version));
}

// The manifest keeps its name and language and is replaced in place, with just the level's value
// changed.
TEST(PublisherResources, TheLevelIsWrittenIntoTheManifest) {
  StubTree stub;
  PublisherOptions options;
  options.execution_level = "requireAdministrator";
  ApplyPublisherResources(stub.tree, options, stub.storage);
  const auto bytes =
      stub.tree.at(ResourceKey::Id(pe::kRtManifest)).at(ResourceKey::Id(1)).at(ResourceKey::Id(1033)).bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "<a><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></a>");
}

// The setup does two things: it spoils one part of a good stub and sets the option that needs that
// part. Without an option the tree is left as it is, so the damage alone would not be reported.
struct Refusal {
  const char* name;
  std::function<void(StubTree&, PublisherOptions&)> setup;
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class PublisherRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PublisherRefusal, SaysWhatTheStubLacks) {
  StubTree stub;
  PublisherOptions options;
  GetParam().setup(stub, options);
  // The arguments are valid in themselves; the refusal comes from applying them to this stub.
  EXPECT_EQ(MessageOf([&] { ApplyPublisherResources(stub.tree, options, stub.storage); }),
            GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, PublisherRefusal,
    ::testing::Values(
        Refusal{"NoManifest",
                [](StubTree& s, PublisherOptions& o) {
                  // Removes the whole type, so there is no manifest to edit. The level is not put
                  // into a newly made one.
                  s.tree.erase(ResourceKey::Id(pe::kRtManifest));
                  o.execution_level = "asInvoker";
                },
                "the stub has no application manifest (RT_MANIFEST 1) whose execution level could be set"},
        Refusal{"ManifestWithoutLevel",
                [](StubTree& s, PublisherOptions& o) {
                  // Overwrites the stub's manifest under the same three keys with a bare element,
                  // so a manifest is found but has no level to replace.
                  s.tree[ResourceKey::Id(pe::kRtManifest)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {
                      Keep(s.storage, Bytes{'<', 'a', '/', '>'}), 0};
                  o.execution_level = "asInvoker";
                },
                "the stub's manifest has no requestedExecutionLevel element"},
        Refusal{"DamagedGroup",
                [](StubTree& s, PublisherOptions& o) {
                  // An icon group starts with three little-endian 16-bit words: reserved 0, type 1
                  // and the count. The count here is 9, yet the data ends after these six bytes,
                  // so the first entry already lies outside it.
                  s.tree[ResourceKey::Id(pe::kRtGroupIcon)][ResourceKey::Id(5)][ResourceKey::Id(1033)] = {
                      Keep(s.storage, Bytes{0, 0, 1, 0, 9, 0}), 0};
                  // An icon has to be given for the old groups to be read, since they tell which
                  // images to remove. The stub's own images serve as a valid one.
                  o.icon = s.stub_images;
                },
                "the stub's damaged icon group resource: the entries run past its end"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx::test
