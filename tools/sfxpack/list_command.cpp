// sfxpack list: a package's texts and entries, as a table or as JSON, and what the stub would
// stumble on.
#include <cstdio>
#include <optional>
#include <ostream>

#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/iso_time.h"
#include "tools/sfxpack/json.h"
#include "tools/sfxpack/package_file.h"
#include "tools/sfxpack/run_command.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kWithValue[] = {"--codepage"};
constexpr std::string_view kFlags[] = {"--json"};

struct Row {
  const PackageEntry* entry;
  std::uint64_t size;  // decompressed, for the setup program
  std::string damage;
};

void PrintJson(std::ostream& out, const Package& package, const std::vector<Row>& rows,
               const CodePage& codepage) {
  auto text = [&](const std::optional<std::string>& value) {
    return value ? JsonString(codepage.ToUtf8(*value)) : std::string("null");
  };
  out << "{\n  \"caption\": " << text(package.caption) << ",\n  \"prompt\": " << text(package.prompt)
      << ",\n  \"setup\": " << text(package.setup_name) << ",\n  \"codepage\": " << codepage.Number()
      << ",\n  \"entries\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const PackageEntry& e = *row.entry;
    out << (i == 0 ? "\n" : ",\n") << "    {\"id\": " << e.id
        << ", \"name\": " << JsonString(codepage.ToUtf8(e.name)) << ", \"stored\": " << e.payload.size()
        << ", \"size\": " << row.size << ", \"setup\": " << (e.is_setup ? "true" : "false")
        << ", \"time\": " << (e.filetime ? JsonString(IsoTime(*e.filetime)) : "null");
    if (!row.damage.empty()) out << ", \"damaged\": " << JsonString(row.damage);
    out << "}";
  }
  out << (rows.empty() ? "],\n" : "\n  ],\n") << "  \"problems\": [";
  for (std::size_t i = 0; i < package.problems.size(); ++i)
    out << (i == 0 ? "" : ", ") << JsonString(codepage.ToUtf8(package.problems[i]));
  out << "]\n}\n";
}

void PrintTable(std::ostream& out, const Package& package, const std::vector<Row>& rows,
                const CodePage& codepage) {
  auto plain = [&](const std::optional<std::string>& value) {
    return value ? codepage.ToUtf8(*value) : std::string("(missing)");
  };
  out << "caption: " << plain(package.caption) << "\n"
      << "prompt:  "
      << (package.prompt && package.prompt->empty() ? "(none: no question)" : plain(package.prompt)) << "\n"
      << "setup:   " << plain(package.setup_name) << "\n";
  char line[160];
  std::snprintf(line, sizeof line, "%6s %10s %10s  %-24s %s\n", "id", "stored", "size", "time (UTC)", "name");
  out << line;
  for (const Row& row : rows) {
    const PackageEntry& e = *row.entry;
    std::snprintf(line, sizeof line, "%6u %10zu %10llu  %-24s ", static_cast<unsigned>(e.id),
                  e.payload.size(), static_cast<unsigned long long>(row.size),
                  e.filetime ? IsoTime(*e.filetime).c_str() : "-");
    out << line << codepage.ToUtf8(e.name) << (e.is_setup ? "  (setup program, compressed)" : "");
    if (!row.damage.empty()) out << "  " << row.damage;
    out << "\n";
  }
  for (const std::string& problem : package.problems) out << "problem: " << codepage.ToUtf8(problem) << "\n";
}

int List(const Arguments& args, std::ostream& out) {
  if (args.Operands().size() != 1) throw UsageError("list takes one package");
  const CodePage codepage = CodePageOption(args);
  LoadedPackage loaded;
  LoadPackage(args.Operands()[0], loaded);
  Package& package = loaded.package;

  std::vector<Row> rows;
  for (const PackageEntry& entry : package.entries) {
    Row row{&entry, entry.payload.size(), {}};
    if (entry.is_setup && entry.filetime) {
      const SetupCheck check = CheckSetupPayload(entry.payload);
      row.size = check.size;
      row.damage = check.problem;
      if (!check.problem.empty())
        package.problems.push_back(codepage.ToUtf8(entry.name) + ": " + check.problem);
    }
    rows.push_back(std::move(row));
  }
  if (args.Has("--json")) {
    PrintJson(out, package, rows, codepage);
  } else {
    PrintTable(out, package, rows, codepage);
  }
  return package.problems.empty() ? 0 : 1;
}

}  // namespace

constexpr Syntax kListSyntax = {"sfxpack list [--json] [--codepage N] PKG", kWithValue, kFlags};

int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kListSyntax, args, out, err,
                    [&out](const Arguments& parsed) { return List(parsed, out); });
}

}  // namespace sfx::pack
