/*
 * Turns the publisher's typed options into checked values: a version record with its texts, and an
 * execution level. Version texts gather in one list, first from the options of their own, then
 * from KEY=VALUE pairs, last from the derived defaults. That order lets each later source see
 * which names are already taken.
 */
#include "tools/sfxpack/publisher_options.h"

#include <utility>

#include "platform/exception.h"
#include "tools/sfxpack/manifest.h"

namespace sfx::pack {

std::optional<VersionInfo> VersionFromArguments(const PublisherArguments& args,
                                                std::string_view output_name) {
  const std::pair<const char*, const std::optional<std::string>*> named[] = {
      {"CompanyName", &args.company},
      {"FileDescription", &args.description},
      {"LegalCopyright", &args.copyright},
      {"ProductName", &args.product},
  };
  // The output name does not count here, so a build without version options yields nothing rather
  // than a record holding only OriginalFilename.
  bool any = args.file_version || args.product_version || !args.version_strings.empty();
  for (const auto& [name, value] : named) any = any || value->has_value();
  if (!any) return std::nullopt;

  VersionInfo info;
  const std::optional<VersionNumber> file =
      args.file_version ? std::optional(ParseVersion(*args.file_version, "--file-version")) : std::nullopt;
  const std::optional<VersionNumber> product =
      args.product_version ? std::optional(ParseVersion(*args.product_version, "--product-version"))
                           : std::nullopt;
  // With only a product version 2.1 both numbers become 2.1; with neither given both are 0.0.0.0.
  info.file_version = file.value_or(product.value_or(ParseVersion("0", "")));
  info.product_version = product.value_or(info.file_version);

  // The given texts first, in the order of the options, then the ones made from other options.
  std::vector<std::pair<std::string, std::string>> given;
  for (const auto& [name, value] : named) {
    if (*value) given.emplace_back(name, **value);
  }
  for (const std::string& pair : args.version_strings) {
    // The first "=" splits, so "Comments=a=b" gives the value "a=b", and "Comments=" gives an
    // empty one.
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) throw Exception("--version-string: not KEY=VALUE: " + pair);
    const std::string key = pair.substr(0, eq);
    // The list already holds the named options, so --company together with CompanyName=X raises
    // too.
    for (const auto& [name, value] : given) {
      if (name == key) throw Exception("--version-string: " + key + " is given twice");
    }
    given.emplace_back(key, pair.substr(eq + 1));
  }
  auto add_unless_given = [&](const std::string& key, std::string value) {
    for (const auto& [name, v] : given) {
      if (name == key) return;
    }
    given.emplace_back(key, std::move(value));
  };
  // With no number typed, the fallback 0 stays out of the texts.
  if (file || product) {
    add_unless_given("FileVersion", info.file_version.text);
    add_unless_given("ProductVersion", info.product_version.text);
  }
  add_unless_given("OriginalFilename", std::string(output_name));
  info.strings = std::move(given);
  return info;
}

std::optional<std::string> LevelFromArguments(const PublisherArguments& args) {
  if (!args.execution_level) return std::nullopt;
  return std::string(ParseExecutionLevel(*args.execution_level));
}

}  // namespace sfx::pack
