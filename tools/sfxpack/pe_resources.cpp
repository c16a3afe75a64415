#include "tools/sfxpack/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "platform/exception.h"

namespace sfx::pe {

namespace {

// In a name field this bit marks the rest as the offset of a string, in a target field as the
// offset of a subdirectory. A name field of 0x80000058 means the string at 0x58, while a plain
// 0x58 is the number 88.
constexpr std::uint32_t kHighBit = 0x80000000u;
// A directory table: a header with the counts of named and numbered entries, then the entries,
// each a name field and a target field.
constexpr std::size_t kDirNamedCount = 12;
constexpr std::size_t kDirIdCount = 14;
constexpr std::size_t kDirHeaderSize = 16;
constexpr std::size_t kEntryName = 0;
constexpr std::size_t kEntryTarget = 4;
constexpr std::size_t kDirEntrySize = 8;
// A data entry: the data's address, its size and its code page.
constexpr std::size_t kDataAddress = 0;
constexpr std::size_t kDataSize = 4;
constexpr std::size_t kDataCodepage = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::uint32_t kDataAlignment = 8;

[[noreturn]] void BadTree(const std::string& what) { throw Exception("damaged resource directory: " + what); }

// Walks the three levels (type, name, language) of a resource directory: the bytes from the
// directory's start, at file offset base, to the end of its section's raw data (limit bytes), read
// from the image's bytes or from the file read in windows.
class TreeReader {
 public:
  TreeReader(const Image& image, const host::InputFile* windowed, std::uint64_t base, std::uint64_t limit)
      : image_(image), windowed_(windowed), base_(base), limit_(limit) {}

  // One nested loop per level fixes the depth at three. A directory without entries stays in the
  // tree as an empty map: FindResource then returns null for it, and LayOut refuses a name that
  // has no language.
  ResourceTree Read() {
    ResourceTree tree;
    for (const auto& [type_key, type_target] : Entries(0, true)) {
      NameMap& names = tree[type_key];
      for (const auto& [name_key, name_target] : Entries(SubdirectoryOffset(type_target), true)) {
        LanguageMap& languages = names[name_key];
        for (const auto& [lang_key, data_target] : Entries(SubdirectoryOffset(name_target), false)) {
          // Entries has already rejected duplicate keys, so emplace finds no earlier value to
          // keep.
          languages.emplace(lang_key, Data(data_target));
        }
      }
    }
    return tree;
  }

 private:
  // The directory's bytes [offset, offset + length), checked against its section; used at once,
  // before the next are read.
  std::span<const std::uint8_t> At(std::uint64_t offset, std::uint64_t length) const {
    if (offset + length > limit_) BadTree("an offset points outside the resource section");
    if (windowed_ != nullptr) return windowed_->Part(base_ + offset, length);
    if (base_ + offset + length > image_.File().size())
      BadTree("the resource section lies beyond the bytes read");
    return image_.File().subspan(static_cast<std::size_t>(base_ + offset), static_cast<std::size_t>(length));
  }

  static std::uint32_t SubdirectoryOffset(std::uint32_t target) {
    if ((target & kHighBit) == 0) BadTree("a data entry stands where a subdirectory belongs");
    return target & ~kHighBit;
  }

  // The entries of the directory at offset, each with its key and raw target field.
  std::vector<std::pair<ResourceKey, std::uint32_t>> Entries(std::uint32_t offset,
                                                             bool expect_subdirectories) {
    if (!visited_.insert(offset).second) BadTree("a directory is reached twice (a loop)");
    const auto header = At(offset, kDirHeaderSize);
    const std::uint32_t count = std::uint32_t{LoadU16(header, kDirNamedCount)} + LoadU16(header, kDirIdCount);
    // Copied: reading the names reads other parts.
    const auto table = At(offset + kDirHeaderSize, std::uint64_t{count} * kDirEntrySize);
    const std::vector<std::uint8_t> fields(table.begin(), table.end());
    std::vector<std::pair<ResourceKey, std::uint32_t>> entries;
    entries.reserve(count);
    std::set<ResourceKey> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = std::size_t{i} * kDirEntrySize;
      const std::uint32_t name_field = LoadU32(fields, at + kEntryName);
      const std::uint32_t target = LoadU32(fields, at + kEntryTarget);
      ResourceKey key = (name_field & kHighBit) != 0 ? ResourceKey::Name(String(name_field & ~kHighBit))
                                                     : ResourceKey::Id(name_field);
      if (!expect_subdirectories && (target & kHighBit) != 0)
        BadTree("a subdirectory below the language level");
      if (!seen.insert(key).second) BadTree("a key appears twice in one directory");
      entries.emplace_back(std::move(key), target);
    }
    return entries;
  }

  std::u16string String(std::uint32_t offset) {
    const std::uint16_t length = LoadU16(At(offset, 2), 0);
    const auto units = At(std::uint64_t{offset} + 2, std::uint64_t{length} * 2);
    // Names may share their bytes: thousands of long ones laid over each other would take
    // gigabytes once copied. The copies stay within a small multiple of the section's size.
    name_bytes_ += std::uint64_t{length} * 2;
    if (name_bytes_ > 2 * limit_ + kNameSlack)
      BadTree("its names overlap: together they hold more text than the resource section");
    std::u16string text(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(LoadU16(units, 2 * i));
    return text;
  }

  ResourceData Data(std::uint32_t offset) const {
    const auto entry = At(offset, kDataEntrySize);
    const std::uint32_t rva = LoadU32(entry, kDataAddress);
    const std::uint32_t size = LoadU32(entry, kDataSize);
    ResourceData data;
    data.codepage = LoadU32(entry, kDataCodepage);
    if (size != 0) {
      const std::optional<std::uint64_t> at = image_.OffsetAt(rva, size);
      if (!at) BadTree("resource data lies outside the file");
      if (windowed_ != nullptr) {
        data.file = windowed_;
        data.offset = *at;
        data.size = size;
      } else {
        if (*at + size > image_.File().size()) BadTree("resource data lies beyond the bytes read");
        data.bytes = image_.File().subspan(static_cast<std::size_t>(*at), size);
      }
    }
    return data;
  }

  static constexpr std::uint64_t kNameSlack = 1 << 20;

  const Image& image_;
  const host::InputFile* windowed_;
  std::uint64_t base_;
  std::uint64_t limit_;
  std::set<std::uint32_t> visited_;
  std::uint64_t name_bytes_ = 0;
};

std::uint32_t CheckedU32(std::uint64_t value) {
  if (value > std::numeric_limits<std::uint32_t>::max())
    throw Exception("the resources exceed the 32-bit limits of the PE format");
  return static_cast<std::uint32_t>(value);
}

// A named key must already have its offset in strings, or at() throws; LayOut collects the strings
// of all three levels before it writes a table.
std::uint32_t KeyField(const ResourceKey& key, const std::map<std::u16string, std::uint32_t>& strings) {
  return key.named ? (kHighBit | strings.at(key.name)) : key.id;
}

// A table with three entries takes 16 + 3 * 8 = 40 bytes. LayOut caps the entry count at 0xFFFF
// first, so the result fits 32 bits.
template <typename Map>
std::uint32_t DirectorySize(const Map& map) {
  return static_cast<std::uint32_t>(kDirHeaderSize + kDirEntrySize * map.size());
}

}  // namespace

ResourceTree ReadResources(const Image& image, const host::InputFile* windowed) {
  const DataDirectory dir = image.Directory(kDirResource);
  if (dir.address == 0) return {};  // no resource directory, whatever size a linker left
  const Section* section = image.SectionAt(dir.address);
  if (section == nullptr) BadTree("the resource directory lies outside every section");
  const std::uint32_t start = dir.address - section->virtual_address;
  if (start >= section->raw_size) BadTree("the resource directory lies outside the file");
  TreeReader reader(image, windowed, std::uint64_t{section->raw_pointer} + start, section->raw_size - start);
  return reader.Read();
}

std::span<const std::uint8_t> ResourceData::Read(std::uint64_t from, std::uint64_t count) const {
  const std::uint64_t size = Size();
  if (from > size) from = size;
  count = std::min(count, size - from);
  if (file != nullptr) return file->Part(offset + from, count);
  return bytes.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

// The first language is the smallest key: a named one if there is any, otherwise the lowest
// number. The result points into tree and is valid only as long as that entry is.
const ResourceData* FindResource(const ResourceTree& tree, const ResourceKey& type, const ResourceKey& name) {
  const auto t = tree.find(type);
  if (t == tree.end()) return nullptr;
  const auto n = t->second.find(name);
  if (n == t->second.end() || n->second.empty()) return nullptr;
  return &n->second.begin()->second;
}

namespace {

// Resource data goes out in pieces of at most this many bytes.
constexpr std::size_t kPiece = 1 << 20;

// The part of data that lies in a file read in windows, a piece at a time: each piece is used
// before the next is read.
template <typename Use>
void ForEachFilePiece(const ResourceData& data, const Use& use) {
  if (data.file == nullptr) return;
  for (std::uint64_t at = 0; at < data.size; at += kPiece)
    use(data.file->Part(data.offset + at, std::min<std::uint64_t>(kPiece, data.size - at)));
}

// The resource section without its data: the directory tables, data entries and strings, and
// where in the section each resource's data goes.
struct SectionLayout {
  // Ends where the first resource's data begins, alignment padding included. Without any resource
  // it is the whole section.
  std::vector<std::uint8_t> head;
  // Section offset and source of each resource, in ascending order of offset, so that a writer can
  // go through them front to back.
  std::vector<std::pair<std::uint64_t, const ResourceData*>> data;
  std::uint64_t size = 0;
};

// Places everything first and writes afterwards, because tables refer to things that lie behind
// them. One type, one name and one language, all numbered, with 5 bytes of data give tables at 0,
// 24 and 48, the data entry at 72, the data at 88 and a size of 93. If the name were the string
// AB, its 6 bytes at 88 would push the data to 96.
SectionLayout LayOut(const ResourceTree& tree, std::uint32_t section_rva) {
  // Each directory table counts its entries in 16 bits.
  if (tree.size() > 0xFFFF) throw Exception("too many resource types");
  for (const auto& [type, names] : tree) {
    if (names.size() > 0xFFFF) throw Exception("too many resources of one type");
    for (const auto& [name, languages] : names) {
      if (languages.empty()) throw Exception("a resource without any language cannot be written");
      if (languages.size() > 0xFFFF) throw Exception("too many languages of one resource");
    }
  }
  // Directory tables, breadth first: the root, every type's table, every name's table.
  std::uint64_t offset = DirectorySize(tree);
  // The address of a map identifies its table, which works because the tree is neither changed nor
  // copied during the layout.
  std::map<const NameMap*, std::uint32_t> type_tables;
  std::map<const LanguageMap*, std::uint32_t> name_tables;
  for (const auto& [type, names] : tree) {
    type_tables[&names] = CheckedU32(offset);
    offset += DirectorySize(names);
  }
  std::size_t leaves = 0;
  for (const auto& [type, names] : tree) {
    for (const auto& [name, languages] : names) {
      name_tables[&languages] = CheckedU32(offset);
      offset += DirectorySize(languages);
      leaves += languages.size();
    }
  }
  const std::uint64_t data_entries = offset;
  offset += kDataEntrySize * std::uint64_t{leaves};

  std::map<std::u16string, std::uint32_t> strings;
  // Equal names share one string, wherever in the tree they occur. The size limit comes from the
  // 16-bit count in front of the text.
  auto add_string = [&](const ResourceKey& key) {
    if (key.named && !strings.contains(key.name)) {
      if (key.name.size() > 0xFFFF) throw Exception("a resource name is too long");
      strings[key.name] = CheckedU32(offset);
      offset += 2 + 2 * key.name.size();
    }
  };
  for (const auto& [type, names] : tree) {
    add_string(type);
    for (const auto& [name, languages] : names) {
      add_string(name);
      for (const auto& [lang, data] : languages) add_string(lang);
    }
  }
  // Offsets of tables and strings share their field with the high bit, and the offset of a data
  // entry must leave it clear, so all of them have to lie below it. Resource data is found by
  // address and may lie higher.
  if (offset >= kHighBit)
    throw Exception("the resource directory exceeds the 32-bit limits of the PE format");

  // Filled in the same order in which the data entries are written below, so that leaf indexes
  // both.
  std::vector<std::uint64_t> data_offsets;
  data_offsets.reserve(leaves);
  for (const auto& [type, names] : tree) {
    for (const auto& [name, languages] : names) {
      for (const auto& [lang, data] : languages) {
        offset = AlignUp(offset, kDataAlignment);
        data_offsets.push_back(offset);
        offset += data.Size();
      }
    }
  }
  // Called only for its check: once the section's end fits 32 bits, the casts of addresses and
  // sizes below lose nothing.
  CheckedU32(std::uint64_t{section_rva} + offset);

  SectionLayout layout;
  layout.size = offset;
  layout.head.assign(static_cast<std::size_t>(data_offsets.empty() ? offset : data_offsets.front()), 0);
  std::vector<std::uint8_t>& out = layout.head;
  const std::span<std::uint8_t> bytes(out);
  // Map order puts names before numbers, as the two separate counts require. target_of runs
  // exactly once per entry and in that order, which the language-level callback needs to keep leaf
  // in step.
  auto write_table = [&](std::size_t at, const auto& map, auto target_of) {
    std::uint16_t named = 0;
    for (const auto& [key, value] : map) named += key.named ? 1 : 0;
    StoreU16(bytes, at + kDirNamedCount, named);
    StoreU16(bytes, at + kDirIdCount, static_cast<std::uint16_t>(map.size() - named));
    std::size_t entry = at + kDirHeaderSize;
    for (const auto& [key, value] : map) {
      StoreU32(bytes, entry + kEntryName, KeyField(key, strings));
      StoreU32(bytes, entry + kEntryTarget, target_of(value));
      entry += kDirEntrySize;
    }
  };
  write_table(0, tree, [&](const NameMap& names) { return kHighBit | type_tables.at(&names); });
  std::size_t leaf = 0;
  for (const auto& [type, names] : tree) {
    write_table(type_tables.at(&names), names,
                [&](const LanguageMap& languages) { return kHighBit | name_tables.at(&languages); });
    for (const auto& [name, languages] : names) {
      // Besides giving the target, this callback writes the data entry and records where the data
      // goes. The offset it returns has a clear high bit, which tells a reader that no
      // subdirectory follows.
      write_table(name_tables.at(&languages), languages, [&](const ResourceData& data) {
        const std::size_t entry = static_cast<std::size_t>(data_entries) + kDataEntrySize * leaf;
        const std::uint64_t data_offset = data_offsets[leaf];
        StoreU32(bytes, entry + kDataAddress, static_cast<std::uint32_t>(section_rva + data_offset));
        StoreU32(bytes, entry + kDataSize, static_cast<std::uint32_t>(data.Size()));
        StoreU32(bytes, entry + kDataCodepage, data.codepage);
        layout.data.emplace_back(data_offset, &data);
        ++leaf;
        return static_cast<std::uint32_t>(entry);
      });
    }
  }
  for (const auto& [text, at] : strings) {
    StoreU16(bytes, at, static_cast<std::uint16_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
      StoreU16(bytes, at + 2 + 2 * i, static_cast<std::uint16_t>(text[i]));
  }
  return layout;
}

// The bytes of an image on their way to a sink, summed for the checksum as they pass.
class Emitter {
 public:
  Emitter(ImageSink& sink, const RewriteOptions& options) : sink_(sink), options_(options) {}

  // Sum has to run before position_ advances, because it takes the parity of the first byte from
  // it. It also reads that byte unconditionally at an odd position, hence the early return for
  // empty input.
  void Put(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    Sum(bytes);
    sink_.Write(bytes);
    position_ += bytes.size();
  }
  void Data(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto piece = bytes.first(std::min(bytes.size(), kPiece));
      Put(piece);
      // Called only after the sink's Write has returned, since the owner may release the piece
      // here.
      if (options_.written) options_.written(piece);
      bytes = bytes.subspan(piece.size());
    }
  }
  // Only moves forward: nothing is written when the position is already at or past offset.
  void ZerosTo(std::uint64_t offset) {
    static constexpr std::uint8_t kZeros[4096] = {};
    while (position_ < offset)
      Put(std::span(kZeros).first(std::min<std::uint64_t>(sizeof kZeros, offset - position_)));
  }
  std::uint64_t Position() const { return position_; }

  // The PE checksum: the 16-bit one's complement sum of the file's words plus its length (the
  // checksum field itself written as 0).
  std::uint32_t Checksum() const {
    // Carries are folded back in until 16 bits are left: 0x2FFFF becomes 0x10001 and then 2. The
    // length is added after the folding and so is not reduced to 16 bits.
    std::uint64_t sum = sum_;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + position_);
  }

 private:
  // Pieces may have odd lengths, so a piece that starts at an odd position supplies the high byte
  // of a word first. The bytes 01 02 03 add 0x0201 + 0x03 = 0x0204 in one piece, and 0x01 + 0x0200
  // + 0x03, the same sum, when split after the first byte.
  void Sum(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    if (position_ % 2 != 0) sum_ += std::uint64_t{bytes[i++]} << 8;
    for (; i + 1 < bytes.size(); i += 2) sum_ += static_cast<std::uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (i < bytes.size()) sum_ += bytes[i];
  }

  ImageSink& sink_;
  const RewriteOptions& options_;
  std::uint64_t position_ = 0;
  std::uint64_t sum_ = 0;
};

class VectorSink : public ImageSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // Overwrites in place without growing the vector, so the range must already have been written.
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::vector<std::uint8_t> out;
};

}  // namespace

std::vector<std::uint8_t> BuildResourceSection(const ResourceTree& tree, std::uint32_t section_rva) {
  const SectionLayout layout = LayOut(tree, section_rva);
  std::vector<std::uint8_t> out = layout.head;
  out.resize(static_cast<std::size_t>(layout.size), 0);
  for (const auto& [offset, data] : layout.data) {
    auto at = out.begin() + static_cast<std::ptrdiff_t>(offset);
    at = std::copy(data->bytes.begin(), data->bytes.end(), at);
    at = std::copy(data->tail.begin(), data->tail.end(), at);
    ForEachFilePiece(*data, [&at](std::span<const std::uint8_t> piece) {
      at = std::copy(piece.begin(), piece.end(), at);
    });
  }
  return out;
}

void CheckImageLimits(std::uint64_t file_size, std::uint64_t image_size) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  if (file_size > kLimit)
    throw Exception("the package would be larger than the 4 GiB a PE file can describe");
  if (image_size > kLimit)
    throw Exception("the package would map to more than the 4 GiB a PE image can describe");
}

namespace {

// Shorter names are padded with zeros, which also clears what is left of an older name. A name
// that fills the field has no terminator.
void StoreName(std::span<std::uint8_t> bytes, std::size_t header, std::string_view name) {
  for (std::size_t i = 0; i < section::kNameSize; ++i)
    bytes[header + section::kName + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
}

// The first comparison keeps the subtraction from wrapping. The end is exclusive: a section at
// 0x3000 with a mapped size of 0x200 holds 0x31FF but not 0x3200.
bool Holds(const Section& s, std::uint32_t rva) {
  return rva >= s.virtual_address && rva - s.virtual_address < s.MappedSize();
}

// Whether a section may be given another address: it holds the base relocation table and nothing
// else that the headers point to, and no code. Relocations name the places they fix, never their
// own table, so the table's bytes stay valid wherever it lies.
bool CanMove(const Image& image, const Section& s) {
  if ((s.characteristics & (kScnCode | kScnMemExecute | kScnMemWrite)) != 0) return false;
  const DataDirectory relocations = image.Directory(kDirBaseRelocation);
  if (relocations.address == 0 || !Holds(s, relocations.address)) return false;
  for (std::uint32_t i = 0; i < image.DirectoryCount(); ++i) {
    const DataDirectory d = image.Directory(i);
    // The security directory is left out because its address is a file offset, not an image
    // address. An address of 0 means the directory is absent.
    if (i != kDirBaseRelocation && i != kDirSecurity && d.address != 0 && Holds(s, d.address)) return false;
  }
  return !Holds(s, image.EntryPoint());
}

// Where in the file the resources start: on a page, when the image's sections lie on pages. Wine
// maps a section whose file offset is a page's and copies any other one when the process starts,
// which for a package's megabytes of resources costs milliseconds; Windows does not care.
constexpr std::uint32_t kPageSize = 4096;
std::uint32_t ResourceFileAlignment(const Image& image) {
  return std::max(image.FileAlignment(), std::min(image.SectionAlignment(), kPageSize));
}

// Where the new resource section goes.
enum class Placement {
  kReplace,         // over the old one, with the sections after it (which can all move) moved behind it
  kAppend,          // as a new last section: the image has no resource section
  kAppendRenaming,  // as a new last section, the old one renamed as unused
};

}  // namespace

void WriteResources(const Image& image, const ResourceTree& tree, const RewriteOptions& options,
                    ImageSink& sink) {
  const auto file = image.File();
  if (file.size() != image.FileSize()) throw Exception("only an image held whole can be rewritten");
  const auto& sections = image.Sections();
  if (image.DirectoryCount() <= kDirResource) throw Exception("the image has no resource data directory");
  const Section& last = sections.back();  // sections are in ascending address order
  const std::uint32_t end_of_data = image.EndOfSectionData();

  // An Authenticode signature would no longer match; it lies in the data after the sections.
  const DataDirectory certificate = image.Directory(kDirSecurity);
  const bool drop_certificate = certificate.size != 0;
  if (drop_certificate) {
    if (certificate.address < end_of_data ||
        std::uint64_t{certificate.address} + certificate.size > file.size())
      throw Exception(
          "not a valid PE32 file: the certificate table lies outside the data after the sections");
    if (options.warn)
      options.warn("the stub's Authenticode signature is removed; sign the package after building it");
  }

  const DataDirectory old_dir = image.Directory(kDirResource);
  const Section* old = old_dir.address != 0 ? image.SectionAt(old_dir.address) : nullptr;
  const std::size_t old_index = old != nullptr ? static_cast<std::size_t>(old - sections.data()) : 0;
  Placement placement = old == nullptr ? Placement::kAppend : Placement::kAppendRenaming;
  if (old != nullptr && old_dir.address == old->virtual_address && old->raw_size != 0) {
    // The old section and those after it must hold all the section data from its start on.
    bool movable = true;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const Section& s = sections[i];
      if (i < old_index && s.raw_size != 0 && s.raw_pointer + s.raw_size > old->raw_pointer) movable = false;
      if (i > old_index && (!CanMove(image, s) || (s.raw_size != 0 && s.raw_pointer < old->raw_pointer)))
        movable = false;
    }
    if (movable) placement = Placement::kReplace;
  }
  const bool replace = placement == Placement::kReplace;
  const std::size_t section_count = sections.size();
  const std::size_t header_at =
      image.SectionTableOffset() + kSectionHeaderSize * (replace ? old_index : section_count);

  std::uint32_t rva = 0;
  std::uint32_t raw_pointer = 0;
  if (replace) {
    rva = old->virtual_address;
    raw_pointer = CheckedU32(AlignUp(old->raw_pointer, ResourceFileAlignment(image)));
  } else {
    std::uint32_t limit = image.SizeOfHeaders();
    for (const Section& s : sections) {
      if (s.raw_size != 0) limit = std::min(limit, s.raw_pointer);
    }
    const bool room = header_at + kSectionHeaderSize <= limit &&
                      std::all_of(file.begin() + static_cast<std::ptrdiff_t>(header_at),
                                  file.begin() + static_cast<std::ptrdiff_t>(header_at + kSectionHeaderSize),
                                  [](std::uint8_t b) { return b == 0; });
    if (!room || section_count >= 0xFFFF)
      throw Exception(
          old != nullptr
              ? "the resource section is not the last section and the headers have no room to move it"
              : "the image has no resource section and the headers have no room to add one");
    if (old != nullptr && options.warn)
      options.warn("the stub's resource section is followed by sections that cannot move; it stays as " +
                   std::string(kUnusedSectionName) + " and the resources go into a new last section");
    rva = CheckedU32(
        AlignUp(std::uint64_t{last.virtual_address} + last.MappedSize(), image.SectionAlignment()));
    raw_pointer = CheckedU32(AlignUp(end_of_data, ResourceFileAlignment(image)));
  }

  const SectionLayout layout = LayOut(tree, rva);
  const std::uint64_t raw_size = AlignUp(layout.size, image.FileAlignment());

  // The sections that follow the replaced one, each with its new address and file offset.
  struct Moved {
    const Section* section;
    std::uint64_t rva;
    std::uint64_t raw_pointer;
  };
  std::vector<Moved> moved_sections;
  std::uint64_t image_end = std::uint64_t{rva} + layout.size;
  std::uint64_t data_end = std::uint64_t{raw_pointer} + raw_size;
  if (replace) {
    for (std::size_t i = old_index + 1; i < section_count; ++i) {
      const Section& s = sections[i];
      const std::uint64_t at = AlignUp(image_end, image.SectionAlignment());
      moved_sections.push_back({&s, at, s.raw_size != 0 ? data_end : 0});
      image_end = at + s.MappedSize();
      data_end = AlignUp(data_end + s.raw_size, image.FileAlignment());
    }
  }
  const std::uint64_t overlay_at = data_end;

  // The overlay without the certificate table, as (old offset, length) pieces.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> overlay;
  if (drop_certificate) {
    overlay.emplace_back(end_of_data, certificate.address - end_of_data);
    const std::uint64_t after = std::uint64_t{certificate.address} + certificate.size;
    overlay.emplace_back(after, file.size() - after);
  } else {
    overlay.emplace_back(end_of_data, file.size() - end_of_data);
  }
  std::uint64_t overlay_size = 0;
  for (const auto& piece : overlay) overlay_size += piece.second;
  CheckImageLimits(overlay_at + overlay_size, AlignUp(image_end, image.SectionAlignment()));

  // Every field that changes lies in the headers, which are patched in a copy of their own.
  std::vector<std::uint8_t> out(file.begin(), file.begin() + image.SizeOfHeaders());
  // The bytes of the file kept up to where the old resources or the overlay began.
  const std::uint32_t keep = replace ? old->raw_pointer : end_of_data;
  // Where an old overlay offset lands now; 0 for one inside the dropped certificate table.
  auto moved = [&](std::uint64_t old_offset) -> std::uint64_t {
    std::uint64_t now = overlay_at;
    for (const auto& [from, length] : overlay) {
      if (old_offset >= from && old_offset < from + length) return now + (old_offset - from);
      now += length;
    }
    return 0;
  };
  const std::span<std::uint8_t> bytes(out);
  const std::size_t at_coff = image.CoffOffset();
  const std::size_t opt = image.OptionalOffset();
  StoreU32(bytes, header_at + section::kVirtualSize, static_cast<std::uint32_t>(layout.size));
  StoreU32(bytes, header_at + section::kSizeOfRawData, static_cast<std::uint32_t>(raw_size));
  StoreU32(bytes, header_at + section::kPointerToRawData, raw_pointer);
  if (!replace) {
    StoreName(bytes, header_at, ".rsrc");
    StoreU32(bytes, header_at + section::kVirtualAddress, rva);
    StoreU32(bytes, header_at + section::kCharacteristics, kScnInitializedData | kScnMemRead);
    StoreU16(bytes, at_coff + coff::kNumberOfSections, static_cast<std::uint16_t>(section_count + 1));
    if (old != nullptr)
      StoreName(bytes, image.SectionTableOffset() + kSectionHeaderSize * old_index, kUnusedSectionName);
  }

  auto store_directory = [&](std::uint32_t index, DataDirectory value) {
    StoreU32(bytes, image.DirectoryOffset(index) + optional::kDirectoryAddress, value.address);
    StoreU32(bytes, image.DirectoryOffset(index) + optional::kDirectorySize, value.size);
  };
  const DataDirectory relocations = image.Directory(kDirBaseRelocation);
  for (std::size_t i = 0; i < moved_sections.size(); ++i) {
    const Moved& m = moved_sections[i];
    const std::size_t header = image.SectionTableOffset() + kSectionHeaderSize * (old_index + 1 + i);
    StoreU32(bytes, header + section::kVirtualAddress, static_cast<std::uint32_t>(m.rva));
    StoreU32(bytes, header + section::kPointerToRawData, static_cast<std::uint32_t>(m.raw_pointer));
    if (Holds(*m.section, relocations.address)) {
      store_directory(kDirBaseRelocation,
                      {static_cast<std::uint32_t>(m.rva + (relocations.address - m.section->virtual_address)),
                       relocations.size});
    }
  }
  store_directory(kDirResource, {rva, static_cast<std::uint32_t>(layout.size)});
  if (drop_certificate) store_directory(kDirSecurity, {});
  StoreU32(bytes, opt + optional::kSizeOfImage,
           static_cast<std::uint32_t>(AlignUp(image_end, image.SectionAlignment())));
  const std::int64_t initialized = std::int64_t{LoadU32(file, opt + optional::kSizeOfInitializedData)} -
                                   (replace ? old->raw_size : 0) + static_cast<std::int64_t>(raw_size);
  StoreU32(bytes, opt + optional::kSizeOfInitializedData,
           static_cast<std::uint32_t>(
               std::clamp<std::int64_t>(initialized, 0, std::numeric_limits<std::uint32_t>::max())));
  if (options.time_date_stamp) StoreU32(bytes, at_coff + coff::kTimeDateStamp, *options.time_date_stamp);

  // A COFF symbol table after the sections moves with the overlay; one that pointed into data
  // that is gone or moved is dropped.
  const std::uint32_t symbols = image.PointerToSymbolTable();
  if (symbols != 0) {
    std::uint64_t now = symbols;
    if (symbols >= end_of_data) {
      now = moved(symbols);
    } else if (replace && symbols >= keep) {
      now = 0;
    }
    StoreU32(bytes, at_coff + coff::kPointerToSymbolTable, static_cast<std::uint32_t>(now));
    if (now == 0) StoreU32(bytes, at_coff + coff::kNumberOfSymbols, 0);
  }

  StoreU32(bytes, image.ChecksumOffset(), 0);

  Emitter emit(sink, options);
  emit.Put(out);
  emit.Put(file.subspan(out.size(), keep - out.size()));
  emit.ZerosTo(raw_pointer);
  emit.Put(layout.head);
  for (const auto& [offset, data] : layout.data) {
    emit.ZerosTo(raw_pointer + offset);
    emit.Data(data->bytes);
    emit.Data(data->tail);
    ForEachFilePiece(*data, [&emit](std::span<const std::uint8_t> piece) { emit.Data(piece); });
  }
  for (const Moved& m : moved_sections) {
    if (m.section->raw_size == 0) continue;
    emit.ZerosTo(m.raw_pointer);
    emit.Put(file.subspan(m.section->raw_pointer, m.section->raw_size));
  }
  emit.ZerosTo(overlay_at);
  for (const auto& [from, length] : overlay) emit.Put(file.subspan(from, length));
  std::uint8_t checksum[4];
  StoreU32(checksum, 0, emit.Checksum());
  sink.Patch(image.ChecksumOffset(), checksum);
}

std::vector<std::uint8_t> RewriteResources(const Image& image, const ResourceTree& tree,
                                           const RewriteOptions& options) {
  VectorSink sink;
  WriteResources(image, tree, options, sink);
  // The move is spelled out because a member of a local object is not moved implicitly on return.
  return std::move(sink.out);
}

}  // namespace sfx::pe
