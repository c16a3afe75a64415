// Readers of the package resources (laid out as package/format.h says): the three texts and the
// list of embedded files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/list.h"
#include "platform/stream.h"
#include "platform/system.h"

namespace sfx {

// The bytes of a resource as a read-only stream; raises "Resource <id> not found", also for one
// that does not lie wholly inside the module's image.
TResourceStream OpenResource(Platform& platform, ResourceType type, std::uint16_t id);

// The bytes of a "FILES" entry as a read-only stream; raises "Resource <id> not found", and
// kDamagedFileMessage with the entry's name (decoded by codepage), or its identifier when no name
// lies inside the image, for an entry that does not lie wholly inside it.
TResourceStream OpenEntry(Platform& platform, std::uint16_t id, unsigned codepage);

// The stored bytes of an RT_RCDATA resource's text; raises "Resource <id> not found".
std::string ReadTextResource(Platform& platform, std::uint16_t id);

// Stored bytes that are no valid text in the package's code page, as far as they can be shown:
// ASCII as it is, every other byte as U+FFFD.
std::string ShownUndecodable(std::string_view bytes);

// Stored bytes as UTF-8 by codepage, or as ShownUndecodable shows them when they are no text there.
std::string ShownText(Platform& platform, std::string_view bytes, unsigned codepage);

// A name stored in the package (a file's or the setup program's) as UTF-8 by the package's code
// page; raises InvalidEntryNameMessage of what can be shown when it is no text in that code page.
std::string StoredName(Platform& platform, std::string_view bytes, unsigned codepage);

// The texts read by the package's code page (ProcessValues::CodePage), as UTF-8.
// Never raise: a failure's message becomes the text; a text not valid in the code page is shown
// as ShownUndecodable shows it.
void ReadPrompt(Platform& platform, unsigned codepage, std::string& prompt);
void ReadCaption(Platform& platform, unsigned codepage, std::string& caption);
// An empty stored name shows "Invalid package.  Setup failed." under caption and ends the process
// with exit code 1; a name that is not valid in the code page raises as StoredName does; any other
// failure is shown under "SetupExe name" and leaves name as it was.
void ReadSetupName(Platform& platform, unsigned codepage, const std::string& caption, std::string& name);

// Appends every "FILES" identifier; raises "No embedded files found." when there is none.
void ListEmbeddedFiles(Platform& platform, TList& files);

}  // namespace sfx
