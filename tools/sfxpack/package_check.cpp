#include "tools/sfxpack/package_check.h"

#include <cstdio>
#include <map>
#include <set>

#include "package/format.h"
#include "package/name_rule.h"
#include "platform/exception.h"
#include "platform/host/host_platform.h"

namespace sfx::pack {

namespace {

constexpr std::size_t kLongestNameShown = 80;
// Besides the control characters; ":" and "\\" have their own meaning in a path.
constexpr char kForbiddenCharacters[] = "<>\"|?*";

// Joins the first count parts: a, b and c with a count of 2 give a/b. This yields both an entry's
// full path and the folders above it.
std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) path += '/';
    path += parts[i];
  }
  return path;
}

}  // namespace

// Returns the rest of a sentence, starting with a space, for the caller to put after the name. An
// empty string means no problem was found.
std::string WindowsNameProblem(std::string_view name) {
  if (name.size() > kMaxNameLength)
    return " is " + std::to_string(name.size()) + " bytes long; Windows can make no path of more than " +
           std::to_string(kMaxNameLength) + " below the extraction folder";
  if (name.find('/') != std::string_view::npos)
    return " holds a \"/\", which Windows reads as a folder separator that the stub makes no folder for";
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // for control characters.
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view(kForbiddenCharacters).find(c) != std::string_view::npos) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
      return std::string(" holds the character ") + code + ", which no Windows file name may hold";
    }
  }
  return {};
}

std::string NameForMessage(const PackageEntry& entry, const CodePage& codepage) {
  // A name that was cut while reading gets the dots even if it is short enough to show whole.
  if (entry.name.size() <= kLongestNameShown && !entry.name_cut) return codepage.ToUtf8(entry.name);
  return codepage.ToUtf8(entry.name.substr(0, kLongestNameShown)) + "...";
}

CodePage CodePageOf(const Package& package, const CodePage& fallback) {
  if (!package.table) return fallback;
  try {
    return CodePage(package.table->code_page);
  } catch (const Exception& e) {
    throw Exception("the code page of its content table: " + e.Message());
  }
}

std::vector<std::string> CheckPackage(const Package& package, const CodePage& codepage) {
  std::vector<std::string> problems(package.problems.begin(), package.problems.end());
  const host::NameConverter convert = [&codepage](std::string_view part) { return codepage.ToUtf8(part); };

  std::vector<std::string> names;                // stored, for the letter case rule
  std::map<std::string, std::uint16_t> files;    // host path below the folder -> entry
  std::map<std::string, std::uint16_t> folders;  // every folder a name asks for -> first entry
  bool setup_found = false;
  for (const PackageEntry& entry : package.entries) {
    const std::string id = "entry " + std::to_string(entry.id);
    const std::string shown = NameForMessage(entry, codepage);
    setup_found = setup_found || entry.is_setup;
    if (entry.stored_size > kMaxEntrySize) {
      problems.push_back(id + " (" + shown + ") holds " + std::to_string(entry.stored_size) +
                         " bytes, more than the " + std::to_string(kMaxEntrySize) +
                         " the stub's streams can address");
    }
    if (entry.name_cut) {
      problems.push_back(id + ": the name " + shown + " is over " + std::to_string(kNameReadLimit) +
                         " bytes long; Windows can make no path of more than " +
                         std::to_string(kMaxNameLength) + " below the extraction folder");
      continue;
    }
    // The rule reads the name as the stub does, in UTF-8: a code page's superscript digits are
    // the ones Windows reads as device numbers.
    if (!codepage.Reads(entry.name) || !IsSafeEntryName(codepage.ToUtf8(entry.name))) {
      problems.push_back(InvalidEntryNameMessage(shown));
      continue;
    }
    if (const std::string problem = WindowsNameProblem(entry.name); !problem.empty()) {
      problems.push_back(id + ": the name " + shown + problem);
      continue;
    }
    const auto parts = host::HostParts(entry.name, convert);
    if (!parts) {
      problems.push_back(InvalidEntryNameMessage(shown));
      continue;
    }
    bool part_too_long = false;
    for (const std::string& part : *parts) part_too_long = part_too_long || part.size() > kMaxHostPartLength;
    if (part_too_long) {
      problems.push_back(id + ": a part of the name " + shown + " is longer than the " +
                         std::to_string(kMaxHostPartLength) + " bytes a host file name can have");
      continue;
    }
    names.push_back(entry.name);
    const std::string path = Joined(*parts, parts->size());
    if (const auto [it, fresh] = files.emplace(path, entry.id); !fresh) {
      problems.push_back("entries " + std::to_string(it->second) + " and " + std::to_string(entry.id) +
                         " are both written to " + path + ": one would replace the other");
    }
    for (std::size_t n = 1; n < parts->size(); ++n) folders.emplace(Joined(*parts, n), entry.id);
  }
  for (const auto& [path, id] : files) {
    if (const auto it = folders.find(path); it != folders.end())
      problems.push_back("entry " + std::to_string(id) + " is written to " + path + ", which entry " +
                         std::to_string(it->second) + " needs as a folder");
  }
  // Names that differ only in letter case are one file to Windows: one would replace the other.
  // The stub's own check says so, of the names as the user reads them.
  std::vector<std::string> shown_names;
  for (const std::string& name : names) shown_names.push_back(codepage.ToUtf8(name));
  try {
    CheckNoKeyClash(shown_names,
                    CaseKeys(names, [&codepage](std::string_view name) { return codepage.CaseKey(name); }));
  } catch (const Exception& clash) {
    problems.push_back(clash.Message());
  }
  if (package.setup_name && !package.setup_name->empty() && !setup_found)
    problems.push_back("no entry is named like the setup program " + codepage.ToUtf8(*package.setup_name));
  if (package.setup_name && !codepage.Reads(*package.setup_name))
    problems.push_back(InvalidEntryNameMessage(codepage.ToUtf8(*package.setup_name)));
  if (package.table) {
    std::vector<StoredEntry> stored;
    for (const PackageEntry& entry : package.entries)
      stored.push_back({entry.id, entry.name.size(), entry.is_setup});
    if (const TableMisfit misfit = FindTableMisfit(*package.table, stored); !misfit.problem.empty())
      problems.push_back(
          DamagedTableProblem("entry " + std::to_string(misfit.id) + ": " + std::string(misfit.problem)));
    for (const PackageEntry& entry : package.entries) {
      if (entry.is_setup && PieceIndexOf(*package.table, entry.id, entry.PayloadSize()).damaged)
        problems.push_back(kDamagedIndexMessage + NameForMessage(entry, codepage));
    }
  }
  return problems;
}

}  // namespace sfx::pack
