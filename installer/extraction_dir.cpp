#include "installer/extraction_dir.h"

#include "package/path.h"
#include "platform/exception.h"

namespace sfx {

namespace {

constexpr std::uint32_t kMakeNormalFirst = kAttrReadOnly | kAttrHidden | kAttrSystem;

bool IsLink(std::uint32_t attributes) { return (attributes & kAttrReparsePoint) != 0; }

// The system error text for the last error. Read before anything else (closing a search, for one)
// can overwrite the error.
std::string LastErrorText(Platform& platform) { return SysErrorMessage(platform, platform.LastError()); }

// A failed removal: "DeleteFile: " or "RemoveDir: " and the system error text, which
// MakeExtractionDir reports without the prefix.
class RemovalFailure : public Exception {
 public:
  RemovalFailure(const char* operation, std::string text)
      : Exception(operation + text), system_text_(std::move(text)) {}
  const std::string& SystemText() const { return system_text_; }

 private:
  std::string system_text_;
};

void RemoveFolderOrRaise(Platform& platform, const std::string& path) {
  if (!platform.RemoveFolder(path)) throw RemovalFailure("RemoveDir: ", LastErrorText(platform));
}

void RemoveFileOrRaise(Platform& platform, const std::string& path) {
  if (!platform.RemoveFile(path)) throw RemovalFailure("DeleteFile: ", LastErrorText(platform));
}

// A link goes as itself: a folder link as a folder, a file link as a file, its target untouched.
void RemoveLink(Platform& platform, const std::string& path, std::uint32_t attributes) {
  if (attributes & kAttrDirectory) {
    RemoveFolderOrRaise(platform, path);
  } else {
    RemoveFileOrRaise(platform, path);
  }
}

void RemoveEntry(Platform& platform, const std::string& path, std::uint32_t attributes);

void RemoveTree(Platform& platform, const std::string& path) {
  {
    FindEntry entry;
    const std::unique_ptr<DirSearch> search = platform.FindFirst(path + "\\*", entry);
    if (search) {
      do {
        if (entry.name == "." || entry.name == "..") continue;
        RemoveEntry(platform, path + "\\" + entry.name, entry.attributes);
      } while (search->Next(entry));
    }
  }
  RemoveFolderOrRaise(platform, path);
}

void RemoveEntry(Platform& platform, const std::string& path, std::uint32_t attributes) {
  if (IsLink(attributes)) {
    RemoveLink(platform, path, attributes);
  } else if (attributes & kAttrDirectory) {
    RemoveTree(platform, path);
  } else {
    if (attributes & kMakeNormalFirst) platform.SetAttributes(path, kAttrNormal);
    RemoveFileOrRaise(platform, path);
  }
}

// The attributes of the entry at path itself, if there is one.
std::optional<std::uint32_t> EntryAttributes(Platform& platform, const std::string& path) {
  FindEntry entry;
  if (!platform.FindFirst(path, entry)) return std::nullopt;
  return entry.attributes;
}

}  // namespace

std::string ExtractionFolderSecurity(const TokenFacts& token) {
  // P: protected, inheriting nothing; OICI: inherited by the files and folders made inside.
  std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  if (!token.elevated) sddl += "(A;OICI;FA;;;" + token.user_sid + ")";
  return sddl;
}

void MakeExtractionDir(Platform& platform, ProcessValues& values) {
  // Run as SYSTEM, GetTempPathW names C:\Windows\Temp, where every user may make files.
  const std::optional<std::string> temp = platform.TempPath2();
  values.ExtractionDir =
      (temp ? *temp : platform.TempPath()) + "~" + std::string(NamePart(platform.ModulePath()));
  if (const auto attributes = EntryAttributes(platform, values.ExtractionDir)) {
    // Writing through a link would put files wherever it points.
    if (IsLink(*attributes)) throw Exception("The extraction folder is a link: " + values.ExtractionDir);
    // The name is easy to guess, and the setup program, perhaps elevated, loads DLLs from its own
    // folder: nothing that was there before may stay.
    try {
      RemoveEntry(platform, values.ExtractionDir, *attributes);
    } catch (const RemovalFailure& e) {
      throw Exception("The extraction folder cannot be emptied: " + values.ExtractionDir + "\n" +
                      e.SystemText());
    }
  }
  const std::optional<TokenFacts> token = platform.Token();
  if (!token) throw Exception("The account of this process cannot be read: " + LastErrorText(platform));
  if (!platform.MakeDirectoryWithSecurity(values.ExtractionDir, ExtractionFolderSecurity(*token)))
    throw Exception(LastErrorText(platform));
}

bool PathExists(Platform& platform, const std::string& path) {
  return EntryAttributes(platform, path).has_value();
}

void RemoveDirTree(Platform& platform, const std::string& path) {
  if (path.empty()) {
    for (int i = 0; i < 3; ++i) platform.Beep(kSimpleBeep);
    return;
  }
  if (const auto attributes = EntryAttributes(platform, path); attributes && IsLink(*attributes)) {
    RemoveLink(platform, path, *attributes);
    return;
  }
  RemoveTree(platform, path);
}

}  // namespace sfx
