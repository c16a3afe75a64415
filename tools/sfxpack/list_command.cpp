// sfxpack list: a package's texts and entries, as a table or as JSON, and everything that would make
// the stub or extract fail: it exits 0 exactly when extract into an empty folder succeeds.
#include <cstdio>
#include <optional>
#include <ostream>

#include "compression/crc32.h"
#include "package/format.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/iso_time.h"
#include "tools/sfxpack/json.h"
#include "tools/sfxpack/package_check.h"
#include "tools/sfxpack/package_file.h"
#include "tools/sfxpack/printable.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/shared_options.h"

namespace sfx::pack {

namespace {

constexpr Option kListOptions[] = {
    {"--json", "", "print JSON for other programs instead of a table"},
    kCodePageOption,
};
constexpr Operand kListOperands[] = {{"PKG", "the package to list"}};

// One table line or JSON object. entry points into the loaded package, which must outlive the
// rows.
struct Row {
  const PackageEntry* entry;
  std::uint64_t size;  // decompressed, for the setup program
  // Empty when decoding found nothing wrong, and also when the payload was not decoded at all.
  std::string damage;
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string TableDamage(std::uint64_t size, std::uint32_t crc, const TableEntry& listed) {
  return "damaged: " + std::to_string(size) + " bytes with CRC-32 " + Hex(crc) + ", the content table says " +
         std::to_string(listed.size) + " bytes with CRC-32 " + Hex(listed.crc);
}

// A time stamp as a JSON value: the date as a string, the bare number where no date fits.
std::string JsonTime(const std::optional<std::uint64_t>& filetime) {
  if (!filetime) return "null";
  return HasCalendarDate(*filetime) ? JsonString(IsoTime(*filetime)) : std::to_string(*filetime);
}

std::string IconText(const IconShown& icon) {
  return std::to_string(icon.width) + "x" + std::to_string(icon.height) + " " + std::to_string(icon.bits) +
         "-bit";
}

// "identity": the version information, icon, execution level and signature, as JSON.
void PrintIdentityJson(std::ostream& out, const PublisherIdentity& identity) {
  out << "  \"version\": ";
  if (!identity.version) {
    out << "null";
  } else {
    const VersionShown& v = *identity.version;
    out << "{\"file\": " << JsonString(v.file_version) << ", \"product\": " << JsonString(v.product_version)
        << ", \"strings\": {";
    for (std::size_t i = 0; i < v.strings.size(); ++i)
      out << (i == 0 ? "" : ", ") << JsonString(v.strings[i].first) << ": "
          << JsonString(v.strings[i].second);
    out << "}";
    if (!v.damage.empty()) out << ", \"damaged\": " << JsonString(v.damage);
    out << "}";
  }
  out << ",\n  \"icon\": [";
  for (std::size_t i = 0; i < identity.icon.size(); ++i)
    out << (i == 0 ? "" : ", ") << JsonString(IconText(identity.icon[i]));
  out << "],\n  \"execution_level\": " << (identity.level ? JsonString(*identity.level) : std::string("null"))
      << ",\n  \"signature\": " << identity.signature_size << ",\n";
}

// The same as lines of the table.
void PrintIdentity(std::ostream& out, const PublisherIdentity& identity) {
  out << "version: ";
  if (!identity.version) {
    out << "(none)\n";
  } else {
    const VersionShown& v = *identity.version;
    if (!v.damage.empty()) {
      out << "(damaged: " << Printable(v.damage) << ")\n";
    } else {
      out << "file " << v.file_version << ", product " << v.product_version << "\n";
    }
    for (const auto& [name, value] : v.strings)
      out << "  " << Printable(name) << ": " << Printable(value) << "\n";
  }
  out << "icon:    ";
  if (!identity.icon_damage.empty()) {
    out << "(damaged: " << identity.icon_damage << ")";
  } else if (identity.icon.empty()) {
    out << "(none)";
  }
  for (std::size_t i = 0; i < identity.icon.size(); ++i)
    out << (i == 0 ? "" : ", ") << IconText(identity.icon[i]);
  out << "\nlevel:   "
      << (identity.level ? Printable(*identity.level) : std::string("(none in the manifest)"))
      << "\nsigned:  "
      << (identity.signature_size == 0
              ? std::string("no")
              : "yes, a certificate table of " + std::to_string(identity.signature_size) +
                    " bytes (not verified)")
      << "\n";
}

void PrintJson(std::ostream& out, const Package& package, const PublisherIdentity& identity,
               const std::vector<Row>& rows, const std::vector<std::string>& problems,
               const CodePage& codepage) {
  auto text = [&](const std::optional<std::string>& value) {
    return value ? JsonString(codepage.ToUtf8(*value)) : std::string("null");
  };
  out << "{\n  \"caption\": " << text(package.caption) << ",\n  \"prompt\": " << text(package.prompt)
      << ",\n  \"setup\": " << text(package.setup_name) << ",\n  \"codepage\": " << codepage.Number()
      << ",\n  \"content_table\": " << (package.has_table ? "true" : "false") << ",\n";
  PrintIdentityJson(out, identity);
  out << "  \"entries\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const PackageEntry& e = *row.entry;
    out << (i == 0 ? "\n" : ",\n") << "    {\"id\": " << e.id
        << ", \"name\": " << JsonString(codepage.ToUtf8(e.name)) << ", \"stored\": " << e.PayloadSize()
        << ", \"size\": " << row.size << ", \"setup\": " << (e.is_setup ? "true" : "false")
        << ", \"time\": " << JsonTime(e.filetime);
    if (!row.damage.empty()) out << ", \"damaged\": " << JsonString(row.damage);
    out << "}";
  }
  out << (rows.empty() ? "],\n" : "\n  ],\n") << "  \"problems\": [";
  for (std::size_t i = 0; i < problems.size(); ++i) out << (i == 0 ? "" : ", ") << JsonString(problems[i]);
  out << "]\n}\n";
}

void PrintTable(std::ostream& out, const Package& package, const PublisherIdentity& identity,
                const std::vector<Row>& rows, const std::vector<std::string>& problems,
                const CodePage& codepage) {
  auto plain = [&](const std::optional<std::string>& value) {
    return value ? Printable(codepage.ToUtf8(*value)) : std::string("(missing)");
  };
  out << "caption: " << plain(package.caption) << "\n"
      << "prompt:  "
      << (package.prompt && package.prompt->empty() ? "(none: no question)" : plain(package.prompt)) << "\n"
      << "setup:   " << plain(package.setup_name) << "\n"
      << "codepage: " << codepage.Number() << (codepage.Number() == kCodePageUtf8 ? " (UTF-8)" : "")
      << (package.table       ? ", from the content table"
          : package.has_table ? ", the content table is damaged"
                              : ", no content table")
      << "\n";
  PrintIdentity(out, identity);
  char line[160];
  std::snprintf(line, sizeof line, "%6s %10s %10s  %-24s %s\n", "id", "stored", "size", "time (UTC)", "name");
  out << line;
  for (const Row& row : rows) {
    const PackageEntry& e = *row.entry;
    std::snprintf(line, sizeof line, "%6u %10llu %10llu  %-24s ", static_cast<unsigned>(e.id),
                  static_cast<unsigned long long>(e.PayloadSize()), static_cast<unsigned long long>(row.size),
                  e.filetime ? IsoTime(*e.filetime).c_str() : "-");
    out << line << Printable(codepage.ToUtf8(e.name)) << (e.is_setup ? "  (setup program, compressed)" : "");
    if (!row.damage.empty()) out << "  " << row.damage;
    out << "\n";
  }
  for (const std::string& problem : problems) out << "problem: " << Printable(problem) << "\n";
}

int List(const Arguments& args, std::ostream& out, const host::MappingLimits& limits) {
  if (args.Operands().size() != 1) throw UsageError("list takes one package");
  const LoadedPackage loaded(args.Operands()[0], limits);
  const Package& package = loaded.package;
  const CodePage codepage = CodePageOf(package, CodePageOption(args));
  std::vector<std::string> problems = CheckPackage(package, codepage);

  std::vector<Row> rows;
  for (const PackageEntry& entry : package.entries) {
    Row row{&entry, entry.PayloadSize(), {}};
    const TableEntry* listed = package.table ? package.table->Find(entry.id) : nullptr;
    std::optional<std::uint32_t> crc;
    if (entry.is_setup && entry.filetime) {
      // The pages already decoded are dropped: memory stays flat however large the payload.
      // With the content table's index, as extract decodes it: in pieces. A damaged index is one
      // of CheckPackage's problems.
      PieceIndexReading index;
      if (listed != nullptr) index = PieceIndexOf(*package.table, entry.id, entry.PayloadSize());
      const SetupCheck check = CheckSetupPayload(
          entry.Payload(), [&loaded](std::span<const std::uint8_t> done) { loaded.file.Release(done); },
          index.damaged ? std::span<const pk::PieceStart>() : index.pieces, listed ? listed->size : 0);
      row.size = check.size;
      row.damage = check.problem;
      crc = check.crc;
    } else if (listed != nullptr && entry.filetime) {
      crc = PayloadCrc(entry, &loaded.file);
    }
    if (row.damage.empty() && listed != nullptr && crc && (row.size != listed->size || *crc != listed->crc))
      row.damage = TableDamage(row.size, *crc, *listed);
    if (!row.damage.empty()) problems.push_back(NameForMessage(entry, codepage) + ": " + row.damage);
    rows.push_back(std::move(row));
  }
  if (args.Has("--json")) {
    PrintJson(out, package, loaded.identity, rows, problems, codepage);
  } else {
    PrintTable(out, package, loaded.identity, rows, problems, codepage);
  }
  return problems.empty() ? 0 : 1;
}

}  // namespace

constexpr Syntax kListSyntax = {
    "list",
    "Shows a package's texts, publisher and entries, and everything that would make the stub fail; exits 0 "
    "exactly when extract into an empty folder would succeed.",
    kListOptions, kListOperands};

int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const host::MappingLimits& limits) {
  return RunCommand(kListSyntax, args, out, err,
                    [&out, &limits](const Arguments& parsed) { return List(parsed, out, limits); });
}

int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return ListCommand(args, out, err, {});
}

}  // namespace sfx::pack
