#include "package/content_table.h"

#include <vector>

#include "package/format.h"
#include "package/resources.h"
#include "platform/exception.h"

namespace sfx {

void LoadContentTable(Platform& platform, ProcessValues& values) {
  const auto resource = platform.Resource(RcData(), kContentTableId);
  if (!resource) return;
  if (!resource->whole) throw Exception(kDamagedTableMessage);
  TableReading reading = ReadContentTable(resource->bytes);
  // A code page the system does not know reads not even ASCII.
  if (!reading.problem.empty() || !platform.TextFromCodePage("A", reading.table.code_page))
    throw Exception(kDamagedTableMessage);
  values.CodePage = reading.table.code_page;
  values.Table = std::move(reading.table);
}

void CheckContentTable(Platform& platform, const ProcessValues& values) {
  if (!values.Table) return;
  std::vector<StoredEntry> entries;
  for (const std::uint16_t id : platform.ResourceIds(FilesType())) {
    const TResourceStream resource = OpenEntry(platform, id, values.CodePage);
    const std::string name = TextUpToNul(resource.Bytes());
    // A name that is no text in the code page is refused later, like any invalid name.
    const auto decoded = platform.TextFromCodePage(name, values.CodePage);
    entries.push_back(
        {id, name.size(), !values.SetupName.empty() && decoded && *decoded == values.SetupName});
  }
  if (!FindTableMisfit(*values.Table, entries).problem.empty()) throw Exception(kDamagedTableMessage);
}

}  // namespace sfx
