// Readers of the package resources (laid out as package/format.h says): the three texts and the
// list of embedded files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/list.h"
#include "platform/stream.h"
#include "platform/system.h"

namespace sfx {

// The bytes of a resource as a read-only stream; raises "Resource <id> not found".
TResourceStream OpenResource(Platform& platform, ResourceType type, std::uint16_t id);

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
