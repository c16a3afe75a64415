// Path parts and the creation of the folders that an extracted file's path names.
#pragma once

#include <string>
#include <string_view>

#include "platform/system.h"

namespace sfx {

// Everything up to and including the last backslash or colon (empty if there is neither).
std::string_view FolderPart(std::string_view path);
// Everything after the last backslash or colon.
std::string_view NamePart(std::string_view path);
// The folder of a file: its folder part without the trailing backslash, unless that backslash
// follows a colon or another backslash (C:\ stays C:\, C:\Downloads\x.exe gives C:\Downloads).
std::string FileDirectory(std::string_view path);

class TPath {
 public:
  TPath(Platform& platform, std::string path) : Path(std::move(path)), platform_(platform) {}
  virtual ~TPath() = default;

  // The folder part, always ending with a backslash.
  std::string Folder() const;
  // An entry, folder or file, stands under Folder without its trailing backslash.
  bool Exists() const;
  // Drops the innermost folder and keeps the name part. False, with Path unchanged, at a drive
  // root and at the top of a path that names no parent (a relative path or a share's last part).
  bool Up();
  // Creates every missing folder of Folder, the topmost first; failures pass unnoticed.
  void ForceFolders();

  std::string Path;

 private:
  Platform& platform_;
};

// Creates every missing folder of a file's full path; reports nothing.
void ForceFileFolders(Platform& platform, const std::string& file_path);

}  // namespace sfx
