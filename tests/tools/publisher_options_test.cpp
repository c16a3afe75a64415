// The publisher's options of sfxpack build: what version information and level they make, and how
// `sfxpack build` reports wrong ones (usage errors) and damaged icons (failures), writing nothing.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/exception.h"
#include "support/bytes.h"
#include "support/exception_message.h"
#include "support/files.h"
#include "support/icon_fixture.h"
#include "support/pe_fixture.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/manifest.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"
#include "tools/sfxpack/publisher_options.h"

namespace sfx::test {
namespace {

using namespace pack;

namespace fs = std::filesystem;
using Strings = std::vector<std::pair<std::string, std::string>>;
using pe::ResourceKey;

// One row of the table below. The texts are compared as a vector of pairs, so a row fixes their
// order as well as their content.
struct VersionCase {
  const char* name;
  PublisherArguments args;
  std::array<std::uint16_t, 4> file;
  std::array<std::uint16_t, 4> product;
  Strings strings;
};

// GoogleTest finds this overload through the parameter's namespace and prints the row's name in a
// failure; without it the struct would be dumped as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionArguments : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionArguments, MakeTheFixedPartAndTheTexts) {
  // The second argument is the output's file name, which comes back as the OriginalFilename text
  // unless a given text already has that key.
  const std::optional<VersionInfo> info = VersionFromArguments(GetParam().args, "MyApp.exe");
  // An assertion that stops the test, because the lines after it dereference the optional.
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->file_version.parts, GetParam().file);
  EXPECT_EQ(info->product_version.parts, GetParam().product);
  EXPECT_EQ(info->strings, GetParam().strings);
}

// Sets both versions, the four named texts and two free KEY=VALUE texts, so that one row can show
// how all of them are ordered together.
PublisherArguments Full() {
  PublisherArguments a;
  a.file_version = "2.1.0.7";
  a.product_version = "2.1";
  a.company = "Example Ltd";
  a.product = "MyApp";
  a.description = "MyApp setup";
  a.copyright = "(c) 2024";
  a.version_strings = {"Comments=fine", "InternalName=myapp"};
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Options, VersionArguments,
    ::testing::Values(
        VersionCase{"Everything",
                    Full(),
                    {2, 1, 0, 7},
                    {2, 1, 0, 0},
                    {{"CompanyName", "Example Ltd"},
                     {"FileDescription", "MyApp setup"},
                     {"LegalCopyright", "(c) 2024"},
                     {"ProductName", "MyApp"},
                     {"Comments", "fine"},
                     {"InternalName", "myapp"},
                     {"FileVersion", "2.1.0.7"},
                     {"ProductVersion", "2.1"},
                     {"OriginalFilename", "MyApp.exe"}}},
        VersionCase{"FileVersionOnly",
                    [] {
                      PublisherArguments a;
                      // A lone file version also serves as the product version, in the numbers and
                      // in the text.
                      a.file_version = "3.4";
                      return a;
                    }(),
                    {3, 4, 0, 0},
                    {3, 4, 0, 0},
                    {{"FileVersion", "3.4"}, {"ProductVersion", "3.4"}, {"OriginalFilename", "MyApp.exe"}}},
        VersionCase{"ProductVersionOnly",
                    [] {
                      PublisherArguments a;
                      // The same fallback in the other direction: the file version is taken from
                      // the product version.
                      a.product_version = "5";
                      return a;
                    }(),
                    {5, 0, 0, 0},
                    {5, 0, 0, 0},
                    {{"FileVersion", "5"}, {"ProductVersion", "5"}, {"OriginalFilename", "MyApp.exe"}}},
        VersionCase{"TextsOnly",
                    [] {
                      PublisherArguments a;
                      // With no version at all the fixed part is zeros and no FileVersion or
                      // ProductVersion text is made up, but OriginalFilename is still added.
                      a.company = "C";
                      return a;
                    }(),
                    {0, 0, 0, 0},
                    {0, 0, 0, 0},
                    {{"CompanyName", "C"}, {"OriginalFilename", "MyApp.exe"}}},
        VersionCase{"GivenTextsWin",
                    [] {
                      PublisherArguments a;
                      a.file_version = "1.0";
                      // A derived text is added only when its key is not given. Here just
                      // ProductVersion is missing, so it alone is appended, after the given three.
                      // "FileVersion=1.0 beta" changes the text and not the numbers, which still
                      // come from file_version. A value may be empty, as in "Empty=", though a key
                      // may not.
                      a.version_strings = {"OriginalFilename=setup.exe", "FileVersion=1.0 beta", "Empty="};
                      return a;
                    }(),
                    {1, 0, 0, 0},
                    {1, 0, 0, 0},
                    {{"OriginalFilename", "setup.exe"},
                     {"FileVersion", "1.0 beta"},
                     {"Empty", ""},
                     {"ProductVersion", "1.0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionArguments, NoVersionOptionNoVersionResource) {
  PublisherArguments a;
  // The level belongs to the manifest, so setting it must not bring a version resource into being.
  a.execution_level = "asInvoker";
  EXPECT_FALSE(VersionFromArguments(a, "x.exe").has_value());
}

// The function edits default arguments, so a row holds just what makes them wrong. The message is
// compared whole, including the offending value at its end.
struct BadArguments {
  const char* name;
  std::function<void(PublisherArguments&)> set;
  const char* message;
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class PublisherArgumentRefusal : public ::testing::TestWithParam<BadArguments> {};

TEST_P(PublisherArgumentRefusal, SaysWhichOption) {
  PublisherArguments a;
  GetParam().set(a);
  // The first of the two calls to throw supplies the message. The Level row sets no version
  // option, so VersionFromArguments lets it through and LevelFromArguments gets its turn; the
  // other rows are refused in the first call.
  EXPECT_EQ(MessageOf([&] {
              VersionFromArguments(a, "x.exe");
              LevelFromArguments(a);
            }),
            GetParam().message);
}

// Each message begins with the option at fault. The version rows go past each limit in turn: a
// part that is no number, a part above 65535 (70000), and a fifth part. A version string fails
// both without an equals sign and with nothing before it.
INSTANTIATE_TEST_SUITE_P(
    Options, PublisherArgumentRefusal,
    ::testing::Values(
        BadArguments{
            "FileVersionLetters", [](PublisherArguments& a) { a.file_version = "2.x"; },
            "--file-version: not a version of one to four numbers from 0 to 65535 joined by dots: 2.x"},
        BadArguments{
            "ProductVersionTooBig", [](PublisherArguments& a) { a.product_version = "1.70000"; },
            "--product-version: not a version of one to four numbers from 0 to 65535 joined by dots: "
            "1.70000"},
        BadArguments{"FiveParts", [](PublisherArguments& a) { a.file_version = "1.2.3.4.5"; },
                     "--file-version: not a version of one to four numbers from 0 to 65535 joined by dots: "
                     "1.2.3.4.5"},
        BadArguments{"NoEquals", [](PublisherArguments& a) { a.version_strings = {"Comments"}; },
                     "--version-string: not KEY=VALUE: Comments"},
        BadArguments{"NoKey", [](PublisherArguments& a) { a.version_strings = {"=x"}; },
                     "--version-string: not KEY=VALUE: =x"},
        BadArguments{"KeyTwice",
                     [](PublisherArguments& a) {
                       // --company already makes the CompanyName text, so a version string with
                       // that key is a duplicate and is refused. This differs from the derived
                       // texts, which quietly give way to a given one.
                       a.company = "A";
                       a.version_strings = {"CompanyName=B"};
                     },
                     "--version-string: CompanyName is given twice"},
        BadArguments{
            "Level", [](PublisherArguments& a) { a.execution_level = "administrator"; },
            "--execution-level: not asInvoker, highestAvailable or requireAdministrator: administrator"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- through sfxpack build ----

const std::string kManifest = "<a><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></a>";

// A folder with a stub that has a manifest, an icon file and one file to embed.
class PublisherBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    PeFixture fixture;
    fixture.resources = [](std::uint32_t rva) {
      // Static because the resource entry only refers to these bytes: a local vector would tie
      // them to a single call of the lambda.
      static const Bytes manifest(kManifest.begin(), kManifest.end());
      pe::ResourceTree tree;
      // The tree is keyed by type, then name, then language; 1033 is US English.
      tree[ResourceKey::Id(pe::kRtManifest)][ResourceKey::Id(1)][ResourceKey::Id(1033)] = {manifest, 0};
      // Resource data entries hold addresses relative to the image base, so the section can be
      // built only once its own address is known.
      return pe::BuildResourceSection(tree, rva);
    };
    WriteFile(P("stub.exe"), fixture.Make());
    WriteFile(P("icon.ico"), IconFixture::File(IconFixture::Sample()));
    WriteFile(P("in/setup.exe"), Bytes(3000, 0x41));
  }
  // Makes a path inside this test's temporary folder, as a string ready for the command line.
  std::string P(const std::string& name) const { return (dir_.path() / name).string(); }

  // Runs the command in this process and returns its exit code. What it reports replaces the
  // former content of err; its normal output is dropped.
  int Build(std::vector<std::string> extra, std::string& err) {
    // The repeat build in WritesIconVersionAndLevel is compared byte for byte, so these arguments
    // must not vary between calls; --mtime is therefore a constant and not the current time.
    std::vector<std::string> args = {"-o",          P("pkg.exe"), "--setup",    "setup.exe", "--stub",
                                     P("stub.exe"), "--mtime",    "1700000000", "-C",        P("in")};
    // The extra options go in before the closing ".", which stays the last argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(".");
    std::ostringstream out_stream, err_stream;
    const int code = BuildCommand(args, out_stream, err_stream);
    err = err_stream.str();
    return code;
  }

  // GoogleTest makes a new fixture object for each test, so no test sees a pkg.exe left by
  // another.
  TempDir dir_{"sfxpack-publisher"};
};

TEST_F(PublisherBuild, WritesIconVersionAndLevel) {
  std::string err;
  // The company name holds a UTF-8 encoded letter outside ASCII. The escape \xA4 ends there only
  // because "m" is not a hex digit; a following letter from a to f would be read as part of it.
  ASSERT_EQ(Build({"--icon", P("icon.ico"), "--file-version", "2.1.0.0", "--product-version", "2.1",
                   "--company", "Ex\xC3\xA4mple", "--execution-level", "requireAdministrator"},
                  err),
            0)
      << err;
  const Bytes package = ReadFile(P("pkg.exe"));
  const pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(package));
  // The stub's one resource is its manifest, so these four images and the single group can only
  // come from the icon file.
  EXPECT_EQ(tree.at(ResourceKey::Id(pe::kRtIcon)).size(), 4u);
  EXPECT_EQ(tree.at(ResourceKey::Id(pe::kRtGroupIcon)).size(), 1u);
  ASSERT_NE(pe::FindResource(tree, ResourceKey::Id(pe::kRtVersion), ResourceKey::Id(1)), nullptr);
  const auto manifest = pe::FindResource(tree, ResourceKey::Id(pe::kRtManifest), ResourceKey::Id(1))->bytes;
  // Only the level's value differs from kManifest; the text around it has to survive unchanged.
  EXPECT_EQ(std::string(manifest.begin(), manifest.end()),
            "<a><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></a>");
  // The same again gives the same bytes (the output's name is in the version texts).
  fs::remove(P("pkg.exe"));
  ASSERT_EQ(Build({"--icon", P("icon.ico"), "--file-version", "2.1.0.0", "--product-version", "2.1",
                   "--company", "Ex\xC3\xA4mple", "--execution-level", "requireAdministrator"},
                  err),
            0);
  // Anything that varies between runs, such as the current time or a random value, would show up
  // here if it got into the package.
  EXPECT_EQ(ReadFile(P("pkg.exe")), package);
}

// A leading "@" in an argument, or an "@" in the message, marks a file name that the test turns
// into a full path, since the temporary folder is not known when the table is built.
struct BuildRefusal {
  const char* name;
  std::vector<std::string> args;
  // 2 for a wrong option value, 1 for a file that is missing or damaged.
  int code;
  const char* message;  // the first line of what is reported
};

void PrintTo(const BuildRefusal& c, std::ostream* os) { *os << c.name; }

// PublisherBuild already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class PublisherBuildRefusal : public PublisherBuild, public ::testing::WithParamInterface<BuildRefusal> {};

TEST_P(PublisherBuildRefusal, ReportsAndWritesNothing) {
  WriteFile(P("broken.ico"), [] {
    Bytes f = IconFixture::File(IconFixture::Sample());
    // Cutting the tail leaves the header and the directory intact but makes the last image, number
    // 4, reach beyond the end of the file.
    f.erase(f.end() - 100, f.end());
    return f;
  }());
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(a.starts_with("@") ? P(a.substr(1)) : a);
  std::string err;
  EXPECT_EQ(Build(args, err), GetParam().code);
  // Without a line break find returns npos, and substr then takes the whole text.
  const std::string first = err.substr(0, err.find('\n'));
  std::string expected = GetParam().message;
  // The name runs from "@" to the next colon. In "sfxpack: @broken.ico: damaged..." the "@" is at
  // 9 and that colon at 20, so 11 characters are replaced by the path of the 10-character name.
  // The search starts at the "@" to pass over the colon after "sfxpack", and a message with an "@"
  // needs a colon after the name.
  if (const std::size_t at = expected.find('@'); at != std::string::npos)
    expected.replace(at, expected.find(':', at) - at,
                     P(expected.substr(at + 1, expected.find(':', at) - at - 1)));
  EXPECT_EQ(first, expected);
  // Holds for both exit codes: a bad icon must leave no output behind, just like a bad option.
  EXPECT_FALSE(fs::exists(P("pkg.exe")));
}

// The icon rows use stub.exe as a file that exists but is no icon, and none.ico as a name that is
// never written.
INSTANTIATE_TEST_SUITE_P(
    Options, PublisherBuildRefusal,
    ::testing::Values(
        BuildRefusal{
            "BadFileVersion",
            {"--file-version", "2.1-rc1"},
            2,
            "sfxpack: --file-version: not a version of one to four numbers from 0 to 65535 joined by dots: "
            "2.1-rc1"},
        BuildRefusal{
            "BadLevel",
            {"--execution-level", "root"},
            2,
            "sfxpack: --execution-level: not asInvoker, highestAvailable or requireAdministrator: root"},
        BuildRefusal{
            "BadVersionString", {"--version-string", "x"}, 2, "sfxpack: --version-string: not KEY=VALUE: x"},
        BuildRefusal{"DamagedIcon",
                     {"--icon", "@broken.ico"},
                     1,
                     "sfxpack: @broken.ico: damaged icon file: image 4 lies outside the file"},
        BuildRefusal{"NotAnIcon",
                     {"--icon", "@stub.exe"},
                     1,
                     "sfxpack: @stub.exe: damaged icon file: no icon file header"},
        BuildRefusal{
            "MissingIcon", {"--icon", "@none.ico"}, 1, "sfxpack: @none.ico: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx::test
