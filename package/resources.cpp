#include "package/resources.h"

#include "package/format.h"
#include "package/name_rule.h"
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

std::string ShownUndecodable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      shown += c;
    } else {
      shown += "\xEF\xBF\xBD";
    }
  }
  return shown;
}

std::string StoredName(Platform& platform, std::string_view bytes, unsigned codepage) {
  auto name = platform.TextFromCodePage(bytes, codepage);
  if (!name) throw Exception(InvalidEntryNameMessage(ShownUndecodable(bytes)));
  return std::move(*name);
}

namespace {

void ReadTextOrMessage(Platform& platform, std::uint16_t id, unsigned codepage, std::string& text) {
  std::string bytes;
  try {
    bytes = ReadTextResource(platform, id);
  } catch (const Exception& e) {
    text = e.Message();
    return;
  }
  auto decoded = platform.TextFromCodePage(bytes, codepage);
  text = decoded ? std::move(*decoded) : ShownUndecodable(bytes);
}

}  // namespace

void ReadPrompt(Platform& platform, unsigned codepage, std::string& prompt) {
  ReadTextOrMessage(platform, kPromptId, codepage, prompt);
}

void ReadCaption(Platform& platform, unsigned codepage, std::string& caption) {
  ReadTextOrMessage(platform, kCaptionId, codepage, caption);
}

void ReadSetupName(Platform& platform, unsigned codepage, const std::string& caption, std::string& name) {
  std::string bytes;
  try {
    bytes = ReadTextResource(platform, kSetupNameId);
  } catch (const Exception& e) {
    platform.ShowMessage(e.Message(), "SetupExe name", kMbOk);
    return;
  }
  if (bytes.empty()) {
    platform.ShowMessage(kInvalidPackageMessage, caption, kMbOk);
    platform.Exit(1);
  }
  name = StoredName(platform, bytes, codepage);
}

void ListEmbeddedFiles(Platform& platform, TList& files) {
  const std::int32_t before = files.Count();
  for (const std::uint16_t id : platform.ResourceIds(FilesType())) files.Add(id);
  if (files.Count() == before) throw Exception(kNoFilesMessage);
}

}  // namespace sfx
