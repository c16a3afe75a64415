#include "installer/installation.h"

#include <exception>
#include <optional>

#include "installer/command_line.h"
#include "installer/extract_only.h"
#include "installer/extraction_dir.h"
#include "installer/free_space.h"
#include "installer/launch.h"
#include "installer/quiet_platform.h"
#include "package/content_table.h"
#include "package/extract.h"
#include "package/path.h"
#include "package/progress.h"
#include "package/resources.h"
#include "platform/exception.h"
#include "platform/list.h"

namespace sfx {

namespace {

// A failed removal is not the user's concern: the setup program has already done its work.
void CleanUp(Platform& platform, const ProcessValues& values, RunLog& log) {
  // The folder of "/x=" is the user's.
  if (values.ExtractTo || values.ExtractionDir.empty()) return;
  if (!values.Cleanup) {
    log.Write({"The extraction folder stays (/t): ", values.ExtractionDir});
    return;
  }
  try {
    RemoveDirTree(platform, values.ExtractionDir);
    log.Write({"The extraction folder has been removed"});
  } catch (const std::exception& e) {
    log.Write({"The extraction folder cannot be removed: ", e.what()});
  }
}

std::uint32_t RunSteps(Platform& platform, ProcessValues& values, TList& files, RunLog& log) {
  // The texts need the table's code page, and a table that does not fit stops the run before
  // the question.
  LoadContentTable(platform, values);
  ReadPrompt(platform, values.CodePage, values.Prompt);
  ReadCaption(platform, values.CodePage, values.Caption);
  ReadSetupName(platform, values.CodePage, values.Caption, values.SetupName);
  CheckContentTable(platform, values);
  if (values.ExtractTo) {
    ListEmbeddedFiles(platform, files);
    CheckPackageNames(platform, values, files);
    ExtractOnly(platform, values, files, log);
    return kExitSuccess;
  }
  if (!values.Prompt.empty() && platform.ShowMessage(values.Prompt, values.Caption, kMbYesNo) == kIdNo)
    return kExitSuccess;
  ListEmbeddedFiles(platform, files);
  CheckPackageNames(platform, values, files);
  CheckFreeSpace(platform, values);
  MakeExtractionDir(platform, values);
  log.Write({"Extraction folder: ", values.ExtractionDir});
  ExtractFiles(platform, values, files, &log);
  return RunSetupProgram(platform, values, log);
}

}  // namespace

// "Cannot create the log file PATH", the system error text: nothing else is done.
class LogFailure : public Exception {
 public:
  explicit LogFailure(std::string message) : Exception(std::move(message)) {}
};

std::string InstanceGuardName(const std::string& module_path) {
  return "StartupSynch" + std::string(NamePart(module_path));
}

void EnsureSingleInstance(Platform& platform) {
  if (platform.TakeNamedMutex(InstanceGuardName(platform.ModulePath())) != kWaitObject0)
    platform.Exit(kExitSuccess);
}

// Never inlined into its caller: Wine's msvcrt.dll loses the stack when the rethrow below is caught
// by a try of the same function.
[[gnu::noinline]] std::uint32_t RunInstallation(Platform& platform, ProcessValues& values, RunLog& log) {
  if (values.ShowHelp) {
    ReadCaption(platform, values.CodePage, values.Caption);
    platform.ShowMessage(SwitchesHelp(), values.Caption, kMbOk);
    return kExitSuccess;
  }
  TList files;
  std::uint32_t exit_code = kExitSuccess;
  try {
    exit_code = RunSteps(platform, values, files, log);
  } catch (const std::exception&) {
    CleanUp(platform, values, log);
    throw;
  }
  CleanUp(platform, values, log);
  return exit_code;
}

namespace {

// The run inside the entry, with the platforms that show (or only log) its boxes.
std::uint32_t Entry(Platform& real, ProcessValues& values, RunLog& log, Platform& shown,
                    Platform& unattended) {
  std::optional<std::string> failure;
  std::uint32_t exit_code = kExitSuccess;
  try {
    EnsureSingleInstance(real);
    values.StubDir = FileDirectory(real.ModulePath());
    ParseCommandLine(real, values);
    if (values.LogPath && !log.Open(*values.LogPath)) {
      throw LogFailure("Cannot create the log file " + *values.LogPath + "\n" +
                       SysErrorMessage(real, real.LastError()));
    }
    log.Write({"Package: ", real.ModulePath()});
    log.Write({"Command line: ", real.CommandLine()});
    exit_code = RunInstallation(values.Quiet ? unattended : shown, values, log);
  } catch (const Cancelled& e) {
    // The user who declined needs no box to say so.
    log.Write({e.Message()});
    exit_code = kExitCancelled;
  } catch (const LogFailure& e) {
    failure = e.Message();
    exit_code = kExitLogFailed;
  } catch (const Exception& e) {
    failure = e.Message();
    exit_code = kExitFailure;
  } catch (const std::exception& e) {
    failure = e.what();
    exit_code = kExitFailure;
  }
  if (failure && values.Cancelled) {
    // The user who stopped the extraction needs no box to say so.
    log.Write({"The user stopped the extraction"});
    failure.reset();
    exit_code = kExitCancelled;
  }
  // Unattended, the exit code and the log alone tell what happened.
  if (failure) {
    Platform& boxes = values.Quiet ? unattended : shown;
    boxes.ShowMessage(*failure + "\nSetup failed.", values.Caption, kMbOk | kMbIconStop);
  }
  log.Write({"Exit code ", DecimalText(exit_code)});
  return exit_code;
}

}  // namespace

// Never inlined into the entry, for the same reason: a test entry runs it twice from one function.
[[gnu::noinline]] std::uint32_t ProgramEntry(Platform& real) {
  ProcessValues values;
  RunLog log(real);
  QuietPlatform quiet(real);
  LoggingPlatform shown(real, log);
  LoggingPlatform unattended(quiet, log);
  return Entry(real, values, log, shown, unattended);
}

}  // namespace sfx
