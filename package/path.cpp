/*
 * Splits paths as text at the last backslash or colon, and builds missing folders from those
 * parts. A forward slash is no delimiter here. ForceFileFolders wraps a file path in a TPath,
 * whose ForceFolders climbs with Up until Exists finds a folder or no parent is left.
 */
#include "package/path.h"

namespace sfx {

namespace {

std::size_t LastDelimiter(std::string_view path) { return path.find_last_of("\\:"); }

}  // namespace

std::string_view FolderPart(std::string_view path) {
  const std::size_t at = LastDelimiter(path);
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

std::string_view NamePart(std::string_view path) {
  const std::size_t at = LastDelimiter(path);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string FileDirectory(std::string_view path) {
  std::string_view folder = FolderPart(path);
  if (folder.size() > 1 && folder.back() == '\\') {
    const char before = folder[folder.size() - 2];
    if (before != ':' && before != '\\') folder.remove_suffix(1);
  }
  return std::string(folder);
}

std::string TPath::Folder() const {
  std::string folder(FolderPart(Path));
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

bool TPath::Exists() const {
  std::string folder = Folder();
  folder.pop_back();
  FindEntry entry;
  return platform_.FindFirst(folder, entry) != nullptr;
}

bool TPath::Up() {
  // Matches a bare root such as "C:\", the form in which ForceFolders hands one over.
  if (Path.size() == 3 && Path[1] == ':') return false;
  std::string_view folder = FolderPart(Path);
  if (folder.empty()) return false;
  folder.remove_suffix(1);
  const std::string_view parent = FolderPart(folder);
  // Without a parent the walk would turn forever on the same text.
  if (parent.empty()) return false;
  // C:\a\b\x.exe becomes C:\a\x.exe.
  Path = std::string(parent) + std::string(NamePart(Path));
  return true;
}

void TPath::ForceFolders() {
  const std::string folder = Folder();
  TPath parent(platform_, folder);
  if (parent.Exists() || !parent.Up()) return;
  parent.ForceFolders();
  platform_.MakeDirectory(folder);
}

void ForceFileFolders(Platform& platform, const std::string& file_path) {
  TPath path(platform, file_path);
  path.ForceFolders();
}

}  // namespace sfx
