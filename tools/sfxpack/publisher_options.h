// The publisher's options of `sfxpack build` as typed, and what they make of the package's version
// information and execution level.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sfxpack/version_info.h"

namespace sfx::pack {

struct PublisherArguments {
  std::optional<std::string> file_version;     // --file-version
  std::optional<std::string> product_version;  // --product-version
  std::optional<std::string> company;          // --company
  std::optional<std::string> product;          // --product
  std::optional<std::string> description;      // --description
  std::optional<std::string> copyright;        // --copyright
  std::vector<std::string> version_strings;    // --version-string KEY=VALUE, each time given
  std::optional<std::string> execution_level;  // --execution-level
};

// The version information the arguments ask for, none when they name no version option. A version
// number missing takes the other one's value (0.0.0.0 when both are); the texts FileVersion and
// ProductVersion are the numbers as typed and OriginalFilename is output_name, unless given by
// --version-string. Raises for a bad version number, a KEY=VALUE without "=" or a key given twice.
std::optional<VersionInfo> VersionFromArguments(const PublisherArguments& args, std::string_view output_name);

// The execution level asked for, if any; raises for a level that is none of the three.
std::optional<std::string> LevelFromArguments(const PublisherArguments& args);

}  // namespace sfx::pack
