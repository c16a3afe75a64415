#include "package/resources.h"

#include <gtest/gtest.h>

#include "package/format.h"
#include "support/exception_message.h"
#include "support/fake_platform.h"

namespace sfx::test {
namespace {

struct TextCase {
  // Doubles as the gtest name suffix through the lambda below, so it must be unique and use only
  // letters, digits and underscores.
  std::string label;
  std::string bytes;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class TextResourceTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextResourceTest, TextEndsAtFirstNulOrAtResourceEnd) {
  FakePlatform platform;
  platform.AddResource(RcData(), kCaptionId, GetParam().bytes);
  std::string caption = "Package";
  ReadCaption(platform, kAnsiCodePage, caption);
  EXPECT_EQ(caption, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextResourceTest,
                         ::testing::Values(TextCase{"Plain", std::string("MyApp\0", 6), "MyApp"},
                                           TextCase{"NulAlone", std::string("\0", 1), ""},
                                           TextCase{"BytesAfterNul", std::string("abc\0def", 7), "abc"},
                                           TextCase{"NoNul", "abcdef", "abcdef"},
                                           TextCase{"EmptyResource", "", ""},
                                           TextCase{"HighBytesByTheCodePage",
                                                    std::string("\xC4rger \x80\0", 8),
                                                    "\xC3\x84rger \xE2\x82\xAC"}),
                         [](const auto& info) { return info.param.label; });

TEST(ReadTextTest, MissingPromptOrCaptionBecomesTheMessage) {
  FakePlatform platform;
  std::string prompt, caption = "Package";
  ReadPrompt(platform, kAnsiCodePage, prompt);
  ReadCaption(platform, kAnsiCodePage, caption);
  EXPECT_EQ(prompt, "Resource 500 not found");
  EXPECT_EQ(caption, "Resource 501 not found");
  EXPECT_TRUE(platform.messages.empty());
}

TEST(ReadTextTest, ReadsOnlyRcDataResources) {
  FakePlatform platform;
  platform.AddResource(FilesType(), kPromptId, std::string("wrong\0", 6));
  std::string prompt;
  ReadPrompt(platform, kAnsiCodePage, prompt);
  EXPECT_EQ(prompt, "Resource 500 not found");
}

TEST(ReadSetupNameTest, StoresTheNameAsStored) {
  FakePlatform platform;
  platform.AddResource(RcData(), kSetupNameId, std::string("Setup.EXE \0junk", 15));
  std::string name;
  ReadSetupName(platform, kAnsiCodePage, "Caption", name);
  EXPECT_EQ(name, "Setup.EXE ");
  EXPECT_TRUE(platform.messages.empty());
}

TEST(ReadSetupNameTest, MissingNameIsShownUnderFixedCaptionAndLeavesNameEmpty) {
  FakePlatform platform;
  std::string name;
  ReadSetupName(platform, kAnsiCodePage, "Caption", name);
  EXPECT_EQ(name, "");
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Resource 502 not found");
  EXPECT_EQ(platform.messages[0].caption, "SetupExe name");
  EXPECT_EQ(platform.messages[0].style, kMbOk);
}

TEST(ReadSetupNameTest, EmptyNameEndsTheProcessWithFailureCode) {
  FakePlatform platform;
  platform.AddText(kSetupNameId, "");
  std::string name = "unchanged";
  try {
    ReadSetupName(platform, kAnsiCodePage, "My Caption", name);
    ADD_FAILURE() << "returned";
  } catch (const ExitRequest& exit) {
    EXPECT_EQ(exit.code, 1u);
  }
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Invalid package.  Setup failed.");
  EXPECT_EQ(platform.messages[0].caption, "My Caption");
  EXPECT_EQ(platform.messages[0].style, kMbOk);
}

TEST(ListEmbeddedFilesTest, ListsIdentifiersInAscendingOrder) {
  FakePlatform platform;
  for (const std::uint16_t id : {1002, 1000, 1001}) platform.AddResource(FilesType(), id, "x");
  // With its lower number this entry would head the list if the resource type were ignored.
  platform.AddResource(RcData(), 999, "not a file");
  TList files;
  ListEmbeddedFiles(platform, files);
  EXPECT_EQ(std::vector<std::int32_t>(files.begin(), files.end()),
            (std::vector<std::int32_t>{1000, 1001, 1002}));
}

TEST(ListEmbeddedFilesTest, NoFilesIsAFailure) {
  FakePlatform platform;
  platform.AddText(kPromptId, "only texts");
  TList files;
  EXPECT_EQ(MessageOf([&] { ListEmbeddedFiles(platform, files); }), "No embedded files found.");
}

}  // namespace
}  // namespace sfx::test
