// Rewriting the requested execution level of a manifest: only the attribute's value changes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/exception.h"
#include "support/exception_message.h"
#include "support/printing.h"
#include "tools/sfxpack/manifest.h"

namespace sfx::test {
namespace {

using namespace pack;

// A manifest with everything around the level that must stay as it is.
const std::string kFull = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <!-- <requestedExecutionLevel level="inComment"/> -->
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application><supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/></application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings><dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware></windowsSettings>
  </application>
  <dependency><dependentAssembly><assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls"
      version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/></dependentAssembly></dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
)";

// A manifest, the level to set in it and the complete text expected back, so that a change
// anywhere else in the manifest shows up as well.
struct LevelCase {
  const char* name;
  std::string manifest;
  std::string level;
  std::string expected;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

// Replaces the first match, and from must occur in text: otherwise find returns npos and replace
// throws std::out_of_range. In kFull the text level="asInvoker" occurs once, as the commented-out
// element has another level.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

class LevelRewrite : public ::testing::TestWithParam<LevelCase> {};

// Comparing the whole output proves that the rest is untouched; reading the level back then checks
// that ExecutionLevelOf finds the same attribute that SetExecutionLevel wrote.
TEST_P(LevelRewrite, ChangesOnlyTheLevel) {
  const LevelCase& c = GetParam();
  const std::string out = SetExecutionLevel(c.manifest, c.level);
  EXPECT_EQ(out, c.expected);
  EXPECT_EQ(ExecutionLevelOf(out), c.level);
}

// The cases keep quote style, spacing, namespace prefix and byte order mark as they were. A
// missing level attribute is inserted ahead of the existing ones. In the last case the CDATA
// section and the processing instruction hold lookalikes that must be skipped, and the '>' inside
// the quoted note must not end the tag.
INSTANTIATE_TEST_SUITE_P(
    Manifests, LevelRewrite,
    ::testing::Values(
        LevelCase{"RequireAdministrator", kFull, "requireAdministrator",
                  Replace(kFull, R"(level="asInvoker")", R"(level="requireAdministrator")")},
        LevelCase{"HighestAvailable", kFull, "highestAvailable",
                  Replace(kFull, R"(level="asInvoker")", R"(level="highestAvailable")")},
        LevelCase{"SameLevel", kFull, "asInvoker", kFull},
        LevelCase{"SingleQuotesAndSpaces",
                  "<a><requestedExecutionLevel uiAccess='false'  level = 'asInvoker' /></a>",
                  "requireAdministrator",
                  "<a><requestedExecutionLevel uiAccess='false'  level = 'requireAdministrator' /></a>"},
        LevelCase{"NamespacePrefix",
                  "<asmv1:assembly><asmv3:requestedExecutionLevel "
                  "level=\"asInvoker\"></asmv3:requestedExecutionLevel>"
                  "</asmv1:assembly>",
                  "highestAvailable",
                  "<asmv1:assembly><asmv3:requestedExecutionLevel level=\"highestAvailable\">"
                  "</asmv3:requestedExecutionLevel></asmv1:assembly>"},
        LevelCase{"AttributeMissing", "<a><requestedExecutionLevel uiAccess=\"false\"/></a>",
                  "requireAdministrator",
                  "<a><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></a>"},
        LevelCase{"ByteOrderMarkAndCdata",
                  "\xEF\xBB\xBF<a><![CDATA[<requestedExecutionLevel level='x'/>]]><?pi <x level='y'?>"
                  "<requestedExecutionLevel level=\"asInvoker\" note=\"a > b\"/></a>",
                  "requireAdministrator",
                  "\xEF\xBB\xBF<a><![CDATA[<requestedExecutionLevel level='x'/>]]><?pi <x level='y'?>"
                  "<requestedExecutionLevel level=\"requireAdministrator\" note=\"a > b\"/></a>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A manifest that must be refused. Its message is compared in full, so rewording an error in the
// manifest code means changing it here too.
struct BadManifest {
  const char* name;
  std::string manifest;
  const char* message;
};

void PrintTo(const BadManifest& c, std::ostream* os) { *os << c.name; }

class ManifestRefusal : public ::testing::TestWithParam<BadManifest> {};

// The lambda can call GetParam without a capture because it is a static member. The level passed
// is a valid one, which leaves the manifest as the cause of the refusal.
TEST_P(ManifestRefusal, SaysWhy) {
  EXPECT_EQ(MessageOf([] { SetExecutionLevel(GetParam().manifest, "asInvoker"); }), GetParam().message);
}

// Utf16 passes its length of 8 because a string built from the bare literal would stop at the
// first zero byte and hold just "<". In OpenValue the quote is not closed, so the "/>" after it
// counts as part of the value and the error concerns the value, not the tag.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestRefusal,
    ::testing::Values(
        BadManifest{"NoElement", "<assembly/>", "the stub's manifest has no requestedExecutionLevel element"},
        BadManifest{"OnlyInComment", "<a><!-- <requestedExecutionLevel level='x'/> --></a>",
                    "the stub's manifest has no requestedExecutionLevel element"},
        BadManifest{"Twice",
                    "<a><requestedExecutionLevel level='a'/><requestedExecutionLevel level='b'/></a>",
                    "the stub's manifest has more than one requestedExecutionLevel element"},
        BadManifest{"Utf16", std::string("<\0a\0/\0>\0", 8), "the stub's manifest is not UTF-8 text"},
        BadManifest{"OpenComment", "<a><!-- never closed",
                    "the stub's manifest is not well-formed: <!-- is never closed"},
        BadManifest{"OpenTag", "<a><requestedExecutionLevel level='a'",
                    "the stub's manifest is not well-formed: a tag is never closed"},
        BadManifest{"UnquotedValue", "<requestedExecutionLevel level=asInvoker/>",
                    "the stub's manifest is not well-formed: an attribute value is not quoted"},
        BadManifest{"OpenValue", "<requestedExecutionLevel level='asInvoker/>",
                    "the stub's manifest is not well-formed: an attribute value is never closed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line value for the level, with valid choosing which half of the test applies.
struct LevelName {
  const char* text;
  bool valid;
};

// Quotes make the empty text visible in failure output.
void PrintTo(const LevelName& c, std::ostream* os) { *os << Quoted(c.text); }

class LevelNames : public ::testing::TestWithParam<LevelName> {};

// An accepted level comes back unchanged. A refused one is repeated at the end of the message, so
// for the empty text the message ends right after the colon and space.
TEST_P(LevelNames, AcceptsTheThreeLevelsExactly) {
  if (GetParam().valid) {
    EXPECT_EQ(ParseExecutionLevel(GetParam().text), GetParam().text);
  } else {
    EXPECT_EQ(MessageOf([] { ParseExecutionLevel(GetParam().text); }),
              std::string("--execution-level: not asInvoker, highestAvailable or requireAdministrator: ") +
                  GetParam().text);
  }
}

// There is no name function here, so the tests are numbered: an empty text could not serve as a
// test name. The all-lowercase spelling is refused because matching is case-sensitive.
INSTANTIATE_TEST_SUITE_P(Levels, LevelNames,
                         ::testing::Values(LevelName{"asInvoker", true}, LevelName{"highestAvailable", true},
                                           LevelName{"requireAdministrator", true},
                                           LevelName{"requireadministrator", false},
                                           LevelName{"admin", false}, LevelName{"", false}));

}  // namespace
}  // namespace sfx::test
