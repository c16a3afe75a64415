#include "package/resources.h"

#include <algorithm>

#include "package/format.h"
#include "package/name_rule.h"
#include "platform/exception.h"

namespace sfx {

namespace {

std::string NotFoundMessage(std::uint16_t id) { return "Resource " + DecimalText(id) + " not found"; }

}  // namespace

TResourceStream OpenResource(Platform& platform, ResourceType type, std::uint16_t id) {
  const auto resource = platform.Resource(type, id);
  if (!resource || !resource->whole) throw Exception(NotFoundMessage(id));
  return TResourceStream(resource->bytes);
}

TResourceStream OpenEntry(Platform& platform, std::uint16_t id, unsigned codepage) {
  const auto resource = platform.Resource(FilesType(), id);
  if (!resource) throw Exception(NotFoundMessage(id));
  if (!resource->whole) {
    // The name is shown when it ends inside the image.
    const auto nul = std::find(resource->bytes.begin(), resource->bytes.end(), std::uint8_t{0});
    const std::string stored(resource->bytes.begin(), nul);
    throw Exception(kDamagedFileMessage + (nul != resource->bytes.end() && !stored.empty()
                                               ? ShownText(platform, stored, codepage)
                                               : DecimalText(id)));
  }
  return TResourceStream(resource->bytes);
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

std::string ShownText(Platform& platform, std::string_view bytes, unsigned codepage) {
  auto text = platform.TextFromCodePage(bytes, codepage);
  return text ? std::move(*text) : ShownUndecodable(bytes);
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
  text = ShownText(platform, bytes, codepage);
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
  // The list may already hold items, so only growth shows that something was found.
  const std::int32_t before = files.Count();
  for (const std::uint16_t id : platform.ResourceIds(FilesType())) files.Add(id);
  if (files.Count() == before) throw Exception(kNoFilesMessage);
}

}  // namespace sfx
