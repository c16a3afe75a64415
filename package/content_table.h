// The stub's reading of the content table (laid out as package/format.h says): before anything of
// the package is shown, since the texts need its code page, and before anything is written.
#pragma once

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// A package with a content table: values.Table holds it and values.CodePage becomes its code page.
// Raises kDamagedTableMessage for a table that cannot be read or whose code page this system does
// not know. A package without one keeps values as they are.
void LoadContentTable(Platform& platform, ProcessValues& values);

// With a content table, raises kDamagedTableMessage unless it fits the package's "FILES" entries
// (FindTableMisfit); the entry named like values.SetupName is the compressed one.
void CheckContentTable(Platform& platform, const ProcessValues& values);

}  // namespace sfx
