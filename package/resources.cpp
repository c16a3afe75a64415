#include "package/resources.h"

#include "package/format.h"
#include "platform/exception.h"

namespace sfx {

TResourceStream OpenResource(Platform& platform, ResourceType type, std::uint16_t id) {
  const auto bytes = platform.Resource(type, id);
  if (!bytes) throw Exception("Resource " + DecimalText(id) + " not found");
  return TResourceStream(*bytes);
}

std::string ReadTextResource(Platform& platform, std::uint16_t id) {
  const TResourceStream stream = OpenResource(platform, RcData(), id);
  return TextUpToNul(stream.Bytes());
}

namespace {

void ReadTextOrMessage(Platform& platform, std::uint16_t id, std::string& text) {
  try {
    text = ReadTextResource(platform, id);
  } catch (const Exception& e) {
    text = e.Message();
  }
}

}  // namespace

void ReadPrompt(Platform& platform, std::string& prompt) { ReadTextOrMessage(platform, kPromptId, prompt); }

void ReadCaption(Platform& platform, std::string& caption) {
  ReadTextOrMessage(platform, kCaptionId, caption);
}

void ReadSetupName(Platform& platform, const std::string& caption, std::string& name) {
  try {
    std::string text = ReadTextResource(platform, kSetupNameId);
    if (text.empty()) {
      platform.ShowMessage(kInvalidPackageMessage, caption, kMbOk);
      platform.Exit(1);
    }
    name = std::move(text);
  } catch (const Exception& e) {
    platform.ShowMessage(e.Message(), "SetupExe name", kMbOk);
  }
}

void ListEmbeddedFiles(Platform& platform, TList& files) {
  const std::int32_t before = files.Count();
  for (const std::uint16_t id : platform.ResourceIds(FilesType())) files.Add(id);
  if (files.Count() == before) throw Exception(kNoFilesMessage);
}

}  // namespace sfx
