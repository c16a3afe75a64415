// Codec speed over the fixed corpus, next to zlib (inflate, deflate level 6) and memcpy.
//
// Every figure is uncompressed bytes per second: output for the readers, input for the writers.
// Each benchmark exists per file and as "all", one pass over every file per iteration; the
// summary at the end gives the "all" figures in MB/s (10^6 bytes), the best of the repetitions
// when --benchmark_repetitions is given. The readers' input is made at
// start: implode with a 4096-byte dictionary in binary mode, zlib at level 6.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "compression/crc32.h"
#include "compression/crc32_lanes.h"
#include "compression/explode.h"
#include "compression/implode.h"
#include "compression/implode_levels.h"
#include "compression/implode_parser.h"

namespace {

namespace pk = sfx::pk;
using Bytes = std::vector<std::uint8_t>;

struct CorpusFile {
  std::string name;
  Bytes data;
  Bytes imploded;
  Bytes deflated;
};

// In-memory procedures for the codec: input served from a span, output appended to a buffer
// that is large enough from the start.
struct MemoryIo {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::uint8_t* output = nullptr;
  std::size_t produced = 0;
  std::size_t capacity = 0;

  static unsigned Read(char* buffer, unsigned* size, void* param) {
    auto& io = *static_cast<MemoryIo*>(param);
    const std::size_t n = std::min<std::size_t>(*size, io.input.size() - io.offset);
    std::memcpy(buffer, io.input.data() + io.offset, n);
    io.offset += n;
    return static_cast<unsigned>(n);
  }

  static void Write(char* buffer, unsigned* size, void* param) {
    auto& io = *static_cast<MemoryIo*>(param);
    if (io.produced + *size > io.capacity) throw std::runtime_error("output buffer too small");
    std::memcpy(io.output + io.produced, buffer, *size);
    io.produced += *size;
  }
};

std::size_t ImplodeBound(std::size_t size) { return size + size / 8 + 64; }

std::size_t Implode(std::span<const std::uint8_t> data, Bytes& out, pk::Level level, char* work) {
  MemoryIo io{data, 0, out.data(), 0, out.size()};
  unsigned type = pk::kBinary;
  unsigned dsize = 4096;
  const unsigned result = level == pk::Level::Best
                              ? pk::implode_best(MemoryIo::Read, MemoryIo::Write, &io, &type, &dsize)
                              : pk::implode(MemoryIo::Read, MemoryIo::Write, work, &io, &type, &dsize);
  if (result != pk::kOk) throw std::runtime_error("implode failed");
  return io.produced;
}

std::size_t Explode(std::span<const std::uint8_t> packed, Bytes& out, char* work) {
  MemoryIo io{packed, 0, out.data(), 0, out.size()};
  if (pk::explode(MemoryIo::Read, MemoryIo::Write, work, &io) != pk::kOk)
    throw std::runtime_error("explode failed");
  return io.produced;
}

// The default level's match search alone: the finder driven in the parser's own order, with no
// pricing and no output. The writer's time less this is what the parse and the output cost.
std::size_t SearchOnly(std::span<const std::uint8_t> data) {
  using Level = pk::writer::DefaultLevel;
  struct State {
    explicit State(MemoryIo* io) : window(MemoryIo::Read, io) {}
    pk::writer::Window<Level::kWindow, Level::kSlide, Level::kAhead> window;
    Level::Finder finder{4095};  // the 4096-byte dictionary
    Level::Finder::Found found;
  };
  MemoryIo io{data};
  auto s = std::make_unique<State>(&io);
  std::size_t matches = 0;
  unsigned start = 0;
  for (;;) {
    s->window.Fill(start, s->finder);
    if (start >= s->window.End()) break;
    const auto segment = pk::writer::SearchSegment<Level>(
        s->window.Data(), start, s->window.End(), s->finder, s->found,
        [&matches](unsigned, const Level::Finder::Found& found, unsigned) { matches += found.count; });
    start = segment.last + segment.forced.length;
  }
  return matches;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<CorpusFile> LoadCorpus(const std::filesystem::path& root) {
  std::vector<CorpusFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // The corpus files live in subfolders; the top holds its notes and checksums.
    if (!entry.is_regular_file() || entry.path().parent_path() == root) continue;
    CorpusFile f;
    f.name = std::filesystem::relative(entry.path(), root).generic_string();
    f.data = ReadFile(entry.path());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });

  std::vector<char> work(pk::kImplodeWorkSize);
  std::vector<char> explode_work(pk::kExplodeWorkSize);
  for (CorpusFile& f : files) {
    f.imploded.resize(ImplodeBound(f.data.size()));
    f.imploded.resize(Implode(f.data, f.imploded, pk::Level::Default, work.data()));
    Bytes check(f.data.size());
    if (Explode(f.imploded, check, explode_work.data()) != f.data.size() || check != f.data) {
      throw std::runtime_error("round trip differs: " + f.name);
    }
    uLongf size = compressBound(static_cast<uLong>(f.data.size()));
    f.deflated.resize(size);
    if (compress2(f.deflated.data(), &size, f.data.data(), static_cast<uLong>(f.data.size()), 6) != Z_OK) {
      throw std::runtime_error("deflate failed: " + f.name);
    }
    f.deflated.resize(size);
  }
  return files;
}

// One operation over one file: returns the bytes it produced so that nothing is optimised away.
using Operation = std::function<std::size_t(const CorpusFile&)>;

void Register(const std::string& codec, const std::vector<CorpusFile>& files, const Operation& op,
              int iterations = 0) {
  const auto run = [op](benchmark::State& state, std::vector<const CorpusFile*> set) {
    std::size_t bytes = 0;
    for (const CorpusFile* f : set) bytes += f->data.size();
    for (auto _ : state) {
      for (const CorpusFile* f : set) benchmark::DoNotOptimize(op(*f));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  };
  std::vector<const CorpusFile*> all;
  for (const CorpusFile& f : files) {
    all.push_back(&f);
    auto* b =
        benchmark::RegisterBenchmark((codec + "/" + f.name).c_str(), run, std::vector<const CorpusFile*>{&f});
    if (iterations > 0) b->Iterations(iterations);
  }
  auto* b = benchmark::RegisterBenchmark((codec + "/all").c_str(), run, all);
  if (iterations > 0) b->Iterations(iterations);
}

// Console output as usual, and the "all" rates kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const auto slash = name.find("/all");
      if (slash == std::string::npos || run.error_occurred) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      const std::string codec = name.substr(0, slash);
      if (run.run_type == Run::RT_Iteration) {
        double& best = best_[codec];  // best of the repetitions
        best = std::max(best, rate->second.value);
      } else if (run.aggregate_name == "median") {
        // With --benchmark_report_aggregates_only only the aggregates arrive.
        median_[codec] = rate->second.value;
      }
    }
  }

  void PrintSummary(std::size_t corpus_bytes, std::size_t imploded_bytes, std::size_t deflated_bytes) const {
    std::printf("\nAggregate over the corpus (%zu bytes; imploded %zu, deflated %zu), MB/s = 10^6 bytes/s:\n",
                corpus_bytes, imploded_bytes, deflated_bytes);
    // Medians of the repetitions where they were computed, otherwise the best repetition.
    const auto& rates = median_.empty() ? best_ : median_;
    std::printf("  (%s of the repetitions)\n", median_.empty() ? "best" : "median");
    for (const auto& [codec, rate] : rates) std::printf("  %-16s %10.1f MB/s\n", codec.c_str(), rate / 1e6);
    const auto ratio = [&rates](const char* a, const char* b) {
      const auto x = rates.find(a);
      const auto y = rates.find(b);
      if (x != rates.end() && y != rates.end() && y->second > 0) {
        std::printf("  %s / %s = %.2fx\n", a, b, x->second / y->second);
      }
    };
    ratio("explode", "inflate");
    ratio("implode", "deflate6");
    ratio("implode_search", "deflate6");
  }

 private:
  std::map<std::string, double> best_;
  std::map<std::string, double> median_;
};

// --- CRC-32: each way of computing the register update, over the uncompressed corpus ---

std::uint32_t CrcOneTable(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) crc = pk::kCrcTable[(bytes[i] ^ crc) & 0xFF] ^ (crc >> 8);
  return crc;
}

void RegisterCrc(const std::vector<CorpusFile>& files) {
  using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
  const auto add = [&files](const char* name, Update update) {
    Register(name, files, [update](const CorpusFile& f) {
      return static_cast<std::size_t>(update(0xFFFFFFFFu, f.data.data(), f.data.size()));
    });
  };
  add("crc32_onetable", CrcOneTable);
  add("crc32_slicing", pk::detail::CrcSlicing);
  if (pk::detail::HasCarrylessMultiply()) add("crc32_carryless", pk::detail::CrcCarryless);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<CorpusFile> files = LoadCorpus(SFX_CORPUS_DIR);
  std::size_t corpus_bytes = 0;
  std::size_t imploded_bytes = 0;
  std::size_t deflated_bytes = 0;
  std::size_t largest = 0;
  for (const CorpusFile& f : files) {
    corpus_bytes += f.data.size();
    imploded_bytes += f.imploded.size();
    deflated_bytes += f.deflated.size();
    largest = std::max(largest, f.data.size());
  }

  // Scratch shared by the operations; benchmarks run one at a time.
  Bytes out(ImplodeBound(largest));
  std::vector<char> implode_work(pk::kImplodeWorkSize);
  std::vector<char> explode_work(pk::kExplodeWorkSize);

  Register("explode", files,
           [&](const CorpusFile& f) { return Explode(f.imploded, out, explode_work.data()); });
  Register("inflate", files, [&](const CorpusFile& f) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, f.deflated.data(), static_cast<uLong>(f.deflated.size())) != Z_OK) {
      throw std::runtime_error("inflate failed");
    }
    return static_cast<std::size_t>(size);
  });
  Register("implode", files, [&](const CorpusFile& f) {
    return Implode(f.data, out, pk::Level::Default, implode_work.data());
  });
  Register("implode_search", files, [](const CorpusFile& f) { return SearchOnly(f.data); });
  Register("deflate6", files, [&](const CorpusFile& f) {
    uLongf size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, f.data.data(), static_cast<uLong>(f.data.size()), 6) != Z_OK) {
      throw std::runtime_error("deflate failed");
    }
    return static_cast<std::size_t>(size);
  });
  Register("memcpy", files, [&](const CorpusFile& f) {
    std::memcpy(out.data(), f.data.data(), f.data.size());
    return f.data.size();
  });
  // The thorough writer is slow: one pass is enough for its figure.
  Register(
      "implode_best", files,
      [&](const CorpusFile& f) { return Implode(f.data, out, pk::Level::Best, nullptr); }, 1);

  RegisterCrc(files);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(corpus_bytes, imploded_bytes, deflated_bytes);
  benchmark::Shutdown();
  return 0;
}
