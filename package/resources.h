// Readers of the package resources: the three texts and the list of embedded files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/list.h"
#include "platform/stream.h"
#include "platform/system.h"

namespace sfx {

inline constexpr std::uint16_t kPromptId = 500;
inline constexpr std::uint16_t kCaptionId = 501;
inline constexpr std::uint16_t kSetupNameId = 502;
inline constexpr std::string_view kFilesType = "FILES";

inline constexpr ResourceType RcData() { return ResourceType{kRtRcData, {}}; }
inline constexpr ResourceType FilesType() { return ResourceType{0, kFilesType}; }

// The bytes of a resource as a read-only stream; raises "Resource <id> not found".
TResourceStream OpenResource(Platform& platform, ResourceType type, std::uint16_t id);

// The bytes up to the first NUL, or all of them when there is none.
std::string TextUpToNul(std::span<const std::uint8_t> bytes);

// The text of an RT_RCDATA resource; raises "Resource <id> not found".
std::string ReadTextResource(Platform& platform, std::uint16_t id);

// Never raise: a failure's message becomes the text.
void ReadPrompt(Platform& platform, std::string& prompt);
void ReadCaption(Platform& platform, std::string& caption);
// Never raises. An empty stored name shows "Invalid package.  Setup failed." under caption and ends
// the process with exit code 1; any other failure is shown under "SetupExe name" and leaves name
// as it was.
void ReadSetupName(Platform& platform, const std::string& caption, std::string& name);

// Appends every "FILES" identifier; raises "No embedded files found." when there is none.
void ListEmbeddedFiles(Platform& platform, TList& files);

}  // namespace sfx
