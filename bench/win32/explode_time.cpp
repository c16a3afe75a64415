// The reader's speed as the stub runs it: linked from the very objects of the stub's reader and
// CRC. PACKED (a stream made by `sfxpack compress`) is exploded in memory ROUNDS times, once with
// the output only copied and once with its CRC-32 as well, as the stub checks the setup program;
// the output must equal ORIGINAL. Prints the best round of each in MB/s of output (10^6 bytes).
//
//   explode_time.exe PACKED ORIGINAL [ROUNDS]
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compression/crc32.h"
#include "compression/explode.h"
#include "installer/command_line.h"
#include "platform/win32/startup.h"

namespace {

namespace pk = sfx::pk;

struct Io {
  const std::vector<char>* input;
  std::size_t offset = 0;
  std::vector<char>* output;
  std::size_t produced = 0;
  bool crc = false;
  unsigned value = 0;

  static unsigned Read(char* buffer, unsigned* size, void* param) {
    auto& io = *static_cast<Io*>(param);
    const std::size_t left = io.input->size() - io.offset;
    const std::size_t n = *size < left ? *size : left;
    std::memcpy(buffer, io.input->data() + io.offset, n);
    io.offset += n;
    return static_cast<unsigned>(n);
  }

  static void Write(char* buffer, unsigned* size, void* param) {
    auto& io = *static_cast<Io*>(param);
    if (io.produced + *size > io.output->size()) io.output->resize(io.produced + *size);
    std::memcpy(io.output->data() + io.produced, buffer, *size);
    io.produced += *size;
    if (io.crc) io.value = pk::crc32(buffer, size, &io.value);
  }
};

std::vector<char> ReadWhole(const std::string& path) {
  std::vector<char> data;
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char piece[65536];
  DWORD n = 0;
  while (ReadFile(file, piece, sizeof piece, &n, nullptr) && n > 0) data.insert(data.end(), piece, piece + n);
  CloseHandle(file);
  return data;
}

std::uint64_t Ticks() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<std::uint64_t>(count.QuadPart);
}

// 64-bit division without the run-time's helper, which the stub's run-time does not have.
std::uint64_t Divide(std::uint64_t dividend, std::uint64_t divisor) {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = (remainder << 1) | ((dividend >> bit) & 1);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  return quotient;
}

std::string Decimal(std::uint64_t value) {
  std::string digits;
  do {
    const std::uint64_t rest = Divide(value, 10);
    digits.insert(0, 1, static_cast<char>('0' + (value - rest * 10)));
    value = rest;
  } while (value != 0);
  return digits;
}

// A whole number of tenths with its one decimal: "123.4".
std::string Tenths(std::uint64_t tenths) {
  const std::uint64_t whole = Divide(tenths, 10);
  return Decimal(whole) + "." + static_cast<char>('0' + (tenths - whole * 10));
}

void Print(const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int Run() {
  const std::vector<std::string> arguments = sfx::SplitCommandLine(GetCommandLineA());
  if (arguments.size() < 3) return 2;
  int rounds = 9;
  if (arguments.size() > 3) {
    rounds = 0;
    for (const char c : arguments[3]) rounds = rounds * 10 + (c - '0');
  }
  const std::vector<char> packed = ReadWhole(arguments[1]);
  const std::vector<char> original = ReadWhole(arguments[2]);
  if (packed.empty()) return 1;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);

  std::vector<char> work(pk::kExplodeWorkSize);
  std::vector<char> output(original.size());
  for (const bool crc : {false, true}) {
    std::uint64_t best = ~std::uint64_t{0};
    for (int i = 0; i < rounds; ++i) {
      Io io{&packed, 0, &output};
      io.crc = crc;
      io.value = ~0u;
      const std::uint64_t start = Ticks();
      if (pk::explode(Io::Read, Io::Write, work.data(), &io) != pk::kOk || io.produced != original.size())
        return 1;
      const std::uint64_t spent = Ticks() - start;
      if (spent < best) best = spent;
    }
    if (output != original) return 1;
    // Bytes per second in tenths of MB/s: size * frequency / ticks / 10^5.
    const std::uint64_t tenths = Divide(
        Divide(original.size() * static_cast<std::uint64_t>(frequency.QuadPart), best ? best : 1), 100000);
    std::string label = crc ? "explode+crc" : "explode";
    label.append(13 - label.size(), ' ');
    std::string speed = Tenths(tenths);
    speed.insert(0, speed.size() < 8 ? 8 - speed.size() : 0, ' ');
    Print(label + speed + " MB/s  (" + Decimal(original.size()) + " bytes from " + Decimal(packed.size()) +
          ")\n");
  }
  return 0;
}

}  // namespace

extern "C" [[noreturn]] void ProgramStart() {
  sfx::StartRuntime();
  ExitProcess(static_cast<UINT>(Run()));
}
