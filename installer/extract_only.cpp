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

  bool MakeDirectory(const std::string& path) noexcept override {
    if (!ForwardingPlatform::MakeDirectory(path)) return false;
    folders_.push_back(path);
    return true;
  }

  std::unique_ptr<File> CreateOutputFile(const std::string& path) noexcept override {
    if (!Made(path)) {
      // A folder in the way stays, and creating the file there fails.
      FindEntry entry;
      if (ForwardingPlatform::FindFirst(path, entry) && !(entry.attributes & kAttrDirectory) &&
          ForwardingPlatform::MoveEntry(path, Aside(path))) {
        replaced_.push_back(path);
      }
      files_.push_back(path);
    }
    return ForwardingPlatform::CreateOutputFile(path);
  }

  // Drops the replaced files: the run has succeeded.
  void Keep() {
    for (const std::string& path : replaced_) {
      ForwardingPlatform::SetAttributes(Aside(path), kAttrNormal);
      ForwardingPlatform::RemoveFile(Aside(path));
    }
  }

  void Undo() {
    // Last made first: a file before its folder.
    for (std::size_t i = files_.size(); i-- > 0;) ForwardingPlatform::RemoveFile(files_[i]);
    for (const std::string& path : replaced_) ForwardingPlatform::MoveEntry(Aside(path), path);
    for (std::size_t i = folders_.size(); i-- > 0;) ForwardingPlatform::RemoveFolder(folders_[i]);
  }

 private:
  static std::string Aside(const std::string& path) { return path + ".sfx-old"; }

  bool Made(const std::string& path) const {
    for (const std::string& made : files_) {
      if (made == path) return true;
    }
    return false;
  }

  std::vector<std::string> folders_;
  std::vector<std::string> files_;     // made by this run, in order
  std::vector<std::string> replaced_;  // files that stood there, now at Aside(path)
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
  log.Write({"Extracting only, into: ", values.ExtractionDir});
  UndoablePlatform undoable(platform);
  try {
    ForceFileFolders(undoable, values.ExtractionDir + "\\");
    ExtractFiles(undoable, values, files, &log);
  } catch (const std::exception&) {
    undoable.Undo();
    log.Write({"What this run wrote has been removed"});
    throw;
  }
  undoable.Keep();
}

}  // namespace sfx
