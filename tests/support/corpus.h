// The fixed test data (the corpus): in $SFX_CORPUS when that is set, else in the shared folder
// beside the source tree. Tests that need it skip with one line when it is not there, so that a
// clone of the project alone still passes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/bytes.h"
#include "support/files.h"

namespace sfx::test {

inline constexpr const char* kCorpusVariable = "SFX_CORPUS";

// The folder $SFX_CORPUS names, or nullptr when it is unset or empty.
inline const char* ChosenCorpus() {
  const char* chosen = std::getenv(kCorpusVariable);
  return chosen != nullptr && *chosen != 0 ? chosen : nullptr;
}

inline std::filesystem::path CorpusDir() {
  const char* chosen = ChosenCorpus();
  return std::filesystem::path(chosen != nullptr ? chosen : SFX_CORPUS_DIR).lexically_normal();
}

// Where the corpus was looked for, when it is not there; nothing when it is.
inline std::optional<std::string> MissingCorpus() {
  const std::filesystem::path dir = CorpusDir();
  if (std::filesystem::is_directory(dir)) return std::nullopt;
  return "corpus not found at " + dir.string() +
         (ChosenCorpus() != nullptr ? std::string(" (from ") + kCorpusVariable + ")"
                                    : std::string(" (set ") + kCorpusVariable + " to its folder)");
}

inline std::filesystem::path CorpusFile(const std::string& name) { return CorpusDir() / name; }

inline Bytes ReadCorpus(const std::string& name) { return ReadFile(CorpusFile(name)); }

}  // namespace sfx::test
