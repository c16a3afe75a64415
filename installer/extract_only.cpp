#include "installer/extract_only.h"

#include <exception>
#include <vector>

#include "package/extract.h"
#include "package/path.h"
#include "platform/exception.h"
#include "platform/forwarding_platform.h"

namespace sfx {

namespace {

// Records what the run makes, so that a failure can undo it. A file in the way is first renamed
// beside itself and only removed once every file has been written.
class UndoablePlatform final : public ForwardingPlatform {
 public:
  explicit UndoablePlatform(Platform& next) : ForwardingPlatform(next) {}

  bool MakeDirectory(const std::string& path) override {
    if (!ForwardingPlatform::MakeDirectory(path)) return false;
    folders_.push_back(path);
    return true;
  }

  std::unique_ptr<File> CreateOutputFile(const std::string& path) override {
    if (Made(path)) return ForwardingPlatform::CreateOutputFile(path);
    const bool set_aside = SetAside(path);
    std::unique_ptr<File> file = ForwardingPlatform::CreateOutputFile(path);
    if (file) {
      files_.push_back(path);
    } else if (set_aside && ForwardingPlatform::MoveEntry(replaced_.back().aside, path)) {
      // Nothing was made: the old file goes back at once.
      replaced_.pop_back();
    }
    return file;
  }

  // Drops the replaced files: the run has succeeded.
  void Keep() {
    for (const Replaced& replaced : replaced_) RemoveAnyFile(replaced.aside);
  }

  void Undo() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) ForwardingPlatform::RemoveFile(*it);
    for (const Replaced& replaced : replaced_) ForwardingPlatform::MoveEntry(replaced.aside, replaced.path);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ForwardingPlatform::RemoveFolder(*it);
  }

 private:
  struct Replaced {
    std::string path, aside;
  };

  bool Made(const std::string& path) const {
    for (const std::string& made : files_) {
      if (made == path) return true;
    }
    return false;
  }

  // Moves the file at path, if there is one, to a free name beside it; a folder stays (creating
  // the file there fails).
  bool SetAside(const std::string& path) {
    FindEntry entry;
    if (!ForwardingPlatform::FindFirst(path, entry) || (entry.attributes & kAttrDirectory)) return false;
    for (unsigned n = 0; n < 100; ++n) {
      std::string aside = path + ".sfx-old" + DecimalText(n);
      if (ForwardingPlatform::MoveEntry(path, aside)) {
        replaced_.push_back({path, std::move(aside)});
        return true;
      }
    }
    return false;
  }

  void RemoveAnyFile(const std::string& path) {
    ForwardingPlatform::SetAttributes(path, kAttrNormal);
    ForwardingPlatform::RemoveFile(path);
  }

  std::vector<std::string> folders_;
  std::vector<std::string> files_;
  std::vector<Replaced> replaced_;
};

}  // namespace

std::string ExtractOnlyFolder(const std::string& folder) {
  std::string joined = folder;
  while (!joined.empty() && joined.back() == '\\') joined.pop_back();
  return joined;
}

void ExtractOnly(Platform& platform, ProcessValues& values, const TList& files, RunLog& log) {
  // An empty name would put the files at the root of the current drive.
  if (values.ExtractTo->empty()) throw Exception("No folder given after /x=");
  values.ExtractionDir = ExtractOnlyFolder(*values.ExtractTo);
  log.Write(values.ExtractionDir, "Extracting only, into: ");
  UndoablePlatform undoable(platform);
  try {
    ForceFileFolders(undoable, values.ExtractionDir + "\\");
    ExtractFiles(undoable, values, files, &log);
  } catch (const std::exception&) {
    undoable.Undo();
    log.Write("What this run wrote has been removed");
    throw;
  }
  undoable.Keep();
}

}  // namespace sfx
