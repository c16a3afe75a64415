// A fresh folder under the system's temporary folder, removed with all it holds when it goes out
// of scope, also after a failed assertion.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/files.h"

namespace sfx::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "sfx-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file at a path relative to the folder, creating the folders on the way.
  void Write(const std::string& name, std::string_view data) const { WriteText(path_ / name, data); }

 private:
  std::filesystem::path path_;
};

}  // namespace sfx::test
