#include "installer/installation.h"

#include <exception>
#include <optional>

#include "installer/command_line.h"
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
void CleanUp(Platform& platform, const ProcessValues& values) {
  if (!values.Cleanup || values.ExtractionDir.empty()) return;
  try {
    RemoveDirTree(platform, values.ExtractionDir);
  } catch (const std::exception&) {
  }
}

std::uint32_t RunSteps(Platform& platform, ProcessValues& values, TList& files) {
  // The texts need the table's code page, and a table that does not fit stops the run before
  // the question.
  LoadContentTable(platform, values);
  ReadPrompt(platform, values.CodePage, values.Prompt);
  ReadCaption(platform, values.CodePage, values.Caption);
  ReadSetupName(platform, values.CodePage, values.Caption, values.SetupName);
  CheckContentTable(platform, values);
  if (!values.Prompt.empty() && platform.ShowMessage(values.Prompt, values.Caption, kMbYesNo) == kIdNo)
    return kExitSuccess;
  ListEmbeddedFiles(platform, files);
  CheckPackageNames(platform, values, files);
  CheckFreeSpace(platform, values);
  MakeExtractionDir(platform, values);
  ExtractFiles(platform, values, files);
  return RunSetupProgram(platform, values);
}

}  // namespace

std::string InstanceGuardName(const std::string& module_path) {
  return "StartupSynch" + std::string(NamePart(module_path));
}

void EnsureSingleInstance(Platform& platform) {
  if (platform.TakeNamedMutex(InstanceGuardName(platform.ModulePath())) != kWaitObject0)
    platform.Exit(kExitSuccess);
}

// Never inlined into its caller: Wine's msvcrt.dll loses the stack when the rethrow below is caught
// by a try of the same function.
[[gnu::noinline]] std::uint32_t RunInstallation(Platform& real, ProcessValues& values) {
  ParseCommandLine(real, values);
  QuietPlatform quiet(real);
  Platform& platform = values.Quiet ? static_cast<Platform&>(quiet) : real;
  if (values.ShowHelp) {
    ReadCaption(platform, values.CodePage, values.Caption);
    platform.ShowMessage(SwitchesHelp(), values.Caption, kMbOk);
    return kExitSuccess;
  }
  TList files;
  std::uint32_t exit_code = kExitSuccess;
  try {
    exit_code = RunSteps(platform, values, files);
  } catch (const std::exception&) {
    CleanUp(platform, values);
    throw;
  }
  CleanUp(platform, values);
  return exit_code;
}

// Never inlined into the entry, for the same reason: a test entry runs it twice from one function.
[[gnu::noinline]] std::uint32_t ProgramEntry(Platform& platform) {
  ProcessValues values;
  std::optional<std::string> failure;
  std::uint32_t exit_code = kExitSuccess;
  try {
    EnsureSingleInstance(platform);
    values.StubDir = FileDirectory(platform.ModulePath());
    exit_code = RunInstallation(platform, values);
  } catch (const Cancelled&) {
    // The user who declined needs no box to say so.
    return kExitCancelled;
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure) return exit_code;
  // The user who stopped the extraction needs no box to say so.
  if (values.Cancelled) return kExitCancelled;
  // Unattended, the exit code alone tells what happened.
  if (!values.Quiet) platform.ShowMessage(*failure + "\nSetup failed.", values.Caption, kMbOk | kMbIconStop);
  return kExitFailure;
}

}  // namespace sfx
