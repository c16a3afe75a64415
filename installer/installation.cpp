#include "installer/installation.h"

#include <exception>
#include <optional>

#include "installer/command_line.h"
#include "installer/extraction_dir.h"
#include "installer/launch.h"
#include "package/extract.h"
#include "package/path.h"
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

void RunSteps(Platform& platform, ProcessValues& values, TList& files) {
  ReadPrompt(platform, values.Prompt);
  ReadCaption(platform, values.Caption);
  ReadSetupName(platform, values.Caption, values.SetupName);
  if (!values.Prompt.empty() && platform.ShowMessage(values.Prompt, values.Caption, kMbYesNo) == kIdNo)
    return;
  ListEmbeddedFiles(platform, files);
  MakeExtractionDir(platform, values);
  ExtractFiles(platform, values, files);
  RunSetupProgram(platform, values);
}

}  // namespace

std::string InstanceGuardName(const std::string& module_path) {
  return "StartupSynch" + std::string(NamePart(module_path));
}

void EnsureSingleInstance(Platform& platform) {
  if (platform.TakeNamedMutex(InstanceGuardName(platform.ModulePath())) != kWaitObject0)
    platform.Exit(kExitSuccess);
}

void RunInstallation(Platform& platform, ProcessValues& values) {
  ParseCommandLine(platform, values);
  TList files;
  try {
    RunSteps(platform, values, files);
  } catch (const std::exception&) {
    CleanUp(platform, values);
    throw;
  }
  CleanUp(platform, values);
}

int ProgramEntry(Platform& platform) {
  ProcessValues values;
  std::optional<std::string> failure;
  try {
    EnsureSingleInstance(platform);
    values.StubDir = FileDirectory(platform.ModulePath());
    RunInstallation(platform, values);
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure) return kExitSuccess;
  platform.ShowMessage(*failure + "\nSetup failed.", values.Caption, kMbOk | kMbIconStop);
  return kExitFailure;
}

}  // namespace sfx
