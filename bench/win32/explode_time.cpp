// The reader's speed as the stub runs it: FILE is imploded in memory (binary mode, 4096-byte
// dictionary), then exploded ROUNDS times, once with the output only copied and once with its
// CRC-32 as well, as the stub checks the setup program. Prints the best round of each in MB/s of
// output (10^6 bytes).
//
//   explode_time.exe FILE [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compression/crc32.h"
#include "compression/explode.h"
#include "compression/implode.h"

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
    const std::size_t n = std::min<std::size_t>(*size, io.input->size() - io.offset);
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

double Seconds() {
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  std::vector<char> data;
  char piece[65536];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;)
    data.insert(data.end(), piece, piece + n);
  std::fclose(file);

  std::vector<char> packed;
  std::vector<char> work(pk::kImplodeWorkSize);
  Io pack{&data, 0, &packed};
  unsigned type = pk::kBinary;
  unsigned dsize = 4096;
  if (pk::implode(Io::Read, Io::Write, work.data(), &pack, &type, &dsize) != pk::kOk) return 1;
  packed.resize(pack.produced);

  std::vector<char> output(data.size());
  for (const bool crc : {false, true}) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
      Io io{&packed, 0, &output};
      io.crc = crc;
      io.value = ~0u;
      const double start = Seconds();
      if (pk::explode(Io::Read, Io::Write, work.data(), &io) != pk::kOk || io.produced != data.size())
        return 1;
      best = std::min(best, Seconds() - start);
    }
    if (output != data) return 1;
    std::printf("%-12s %8.1f MB/s  (%zu bytes from %zu)\n", crc ? "explode+crc" : "explode",
                static_cast<double>(data.size()) / best / 1e6, data.size(), packed.size());
  }
  return 0;
}
