/*
 * Builds the bytes of a version resource and supplies the parsing and text conversion it needs. A
 * writer appends nested blocks to one buffer: a block is begun, given its value, then its
 * children, and its length is filled in when it ends. The calls must therefore nest exactly as the
 * blocks do. Texts come in as UTF-8 and are stored as UTF-16.
 */
#include "tools/sfxpack/version_info.h"

#include <charconv>
#include <cstdio>
#include <set>

#include "platform/exception.h"
#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/pe_image.h"

namespace sfx::pack {

namespace {

// Every block: wLength, wValueLength, wType (16 bits each), a NUL-terminated UTF-16 key, padding
// to 32 bits, the value, padding, then the child blocks, each starting on 32 bits.
constexpr std::size_t kBlockLength = 0;
constexpr std::size_t kBlockValueLength = 2;
constexpr std::size_t kBlockType = 4;
constexpr std::size_t kBlockKey = 6;
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;

// VS_FIXEDFILEINFO: thirteen 32-bit fields.
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::uint32_t kFileFlagsMask = 0x3F;  // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t kOsNtWindows32 = 0x00040004;
constexpr std::uint32_t kFileTypeApp = 1;  // VFT_APP
constexpr std::size_t kFixedSize = 13 * 4;

// Blocks are named by their offset, since growing the buffer may move it. A value has to follow
// its Begin directly, before any child block.
class BlockWriter {
 public:
  // Starts a block; returns where it begins, for End.
  std::size_t Begin(std::u16string_view key, std::uint16_t type) {
    // This padding falls after the previous sibling has ended, so it counts in the parent's length
    // but not in the sibling's.
    Align();
    const std::size_t start = out_.size();
    out_.resize(start + kBlockKey, 0);
    pe::StoreU16(out_, start + kBlockType, type);
    for (const char16_t c : key) U16(c);
    U16(0);
    Align();
    return start;
  }

  // The caller states the length because its unit depends on the type: bytes for binary values,
  // UTF-16 units for text.
  void Value(std::size_t block, std::span<const std::uint8_t> bytes, std::uint16_t value_length) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    pe::StoreU16(out_, block + kBlockValueLength, value_length);
  }

  void TextValue(std::size_t block, std::u16string_view text) {
    for (const char16_t c : text) U16(c);
    U16(0);
    // The count includes the NUL: "ab" gives 3. A text too long for 16 bits wraps here, but End
    // then raises because the block is over 64 KiB.
    pe::StoreU16(out_, block + kBlockValueLength, static_cast<std::uint16_t>(text.size() + 1));
  }

  // For key "A" and value "ab" the header and key take 10 bytes, padded to 12, and the value 6, so
  // the length is 18. A parent must end after its children, or their bytes would be missing from
  // its length.
  void End(std::size_t block) {
    const std::size_t length = out_.size() - block;
    if (length > 0xFFFF) throw Exception("the version information exceeds the 64 KiB its lengths can count");
    pe::StoreU16(out_, block + kBlockLength, static_cast<std::uint16_t>(length));
  }

  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  // Low byte first, whatever the host's byte order.
  void U16(char16_t c) {
    out_.push_back(static_cast<std::uint8_t>(c));
    out_.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // Rounds up to a multiple of 4: 10 becomes 12, and 12 stays. Offsets count from the start of the
  // buffer, where the root block begins.
  void Align() { out_.resize((out_.size() + 3) / 4 * 4, 0); }

  std::vector<std::uint8_t> out_;
};

std::vector<std::uint8_t> FixedInfo(const VersionInfo& info) {
  // The order is that of the structure. Version 2.1 gives 0x00020001 for the high half and 0 for
  // the low one.
  const std::uint32_t fields[13] = {kFixedSignature,
                                    kFixedStructVersion,
                                    info.file_version.High(),
                                    info.file_version.Low(),
                                    info.product_version.High(),
                                    info.product_version.Low(),
                                    kFileFlagsMask,
                                    0,
                                    kOsNtWindows32,
                                    kFileTypeApp,
                                    0,
                                    0,
                                    0};
  std::vector<std::uint8_t> out(kFixedSize);
  for (std::size_t i = 0; i < 13; ++i) pe::StoreU32(out, 4 * i, fields[i]);
  return out;
}

}  // namespace

// "2.1" gives the parts 2, 1, 0, 0, while text keeps the spelling as typed.
VersionNumber ParseVersion(std::string_view text, std::string_view what) {
  VersionNumber version;
  version.text = std::string(text);
  const auto refuse = [&] {
    throw Exception(
        std::string(what) +
        ": not a version of one to four numbers from 0 to 65535 joined by dots: " + std::string(text));
  };
  std::size_t part = 0;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view digits = rest.substr(0, dot);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A fifth number is refused before it could be stored past the array. An empty piece, as in
    // "1." or "1..2", is refused too, as are signs, spaces and trailing letters, which from_chars
    // does not take for an unsigned number.
    if (part == 4 || digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value > 0xFFFF)
      refuse();
    version.parts[part++] = static_cast<std::uint16_t>(value);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return version;
}

std::u16string Utf8ToUtf16(std::string_view utf8, std::string_view what) {
  std::u16string out;
  while (!utf8.empty()) {
    const Utf8Char c = DecodeUtf8(utf8);
    // Length 0 marks bytes that do not decode; going on would also never shorten the input.
    if (c.length == 0) throw Exception(std::string(what) + ": not valid UTF-8");
    if (c.code >= 0x10000) {
      // Codes beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
      // 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c.code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c.code));
    }
    utf8.remove_prefix(c.length);
  }
  return out;
}

std::vector<std::uint8_t> VersionInfoBytes(const VersionInfo& info) {
  // Names are compared byte for byte, so two that differ only in case both pass.
  std::set<std::string> names;
  for (const auto& [name, value] : info.strings) {
    if (name.empty()) throw Exception("a version text needs a name");
    if (!names.insert(name).second) throw Exception("the version text " + name + " is given twice");
    // Keys and values end at their first NUL, so one inside would cut the text short for a reader.
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
      throw Exception("the version text " + name + " holds a NUL character");
  }
  // Eight hex digits and the NUL: language 0x0409 and code page 1200 (0x04B0) give "040904B0".
  char table[9];
  std::snprintf(table, sizeof table, "%04X%04X", kVersionLanguage, kVersionCodePage);

  BlockWriter w;
  const std::size_t root = w.Begin(u"VS_VERSION_INFO", kBinary);
  const std::vector<std::uint8_t> fixed = FixedInfo(info);
  // The root's header and key take 38 bytes, so the 52 bytes of fixed data start at offset 40.
  w.Value(root, fixed, static_cast<std::uint16_t>(fixed.size()));
  const std::size_t string_info = w.Begin(u"StringFileInfo", kText);
  const std::size_t string_table = w.Begin(Utf8ToUtf16(table, "code page"), kText);
  for (const auto& [name, value] : info.strings) {
    const std::size_t entry = w.Begin(Utf8ToUtf16(name, "version text name " + name), kText);
    w.TextValue(entry, Utf8ToUtf16(value, "version text " + name));
    w.End(entry);
  }
  // Both string blocks end before VarFileInfo begins, which makes it their sibling under the root
  // and not a child.
  w.End(string_table);
  w.End(string_info);
  const std::size_t var_info = w.Begin(u"VarFileInfo", kText);
  const std::size_t translation = w.Begin(u"Translation", kBinary);
  std::uint8_t pair[4];
  // Language first, then code page, the same pair that names the string table.
  pe::StoreU16(pair, 0, kVersionLanguage);
  pe::StoreU16(pair, 2, kVersionCodePage);
  w.Value(translation, pair, sizeof pair);
  w.End(translation);
  w.End(var_info);
  w.End(root);
  return w.Take();
}

}  // namespace sfx::pack
