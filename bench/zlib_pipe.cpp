// The yardstick of the whole-process comparison: a small program that does with zlib what
// sfxpack compress and decompress do with the codec, one file to another, without waste (the
// input mapped, output in 1 MiB writes), so that only the codecs and their checksums differ.
//   zlib_pipe deflate|inflate IN OUT      (deflate at level 6, zlib format with its Adler-32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1 << 20;

bool WriteAll(int fd, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "zlib_pipe: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: zlib_pipe deflate|inflate IN OUT");
  const std::string_view mode = argv[1];
  const int in = ::open(argv[2], O_RDONLY);
  struct stat info {};
  if (in < 0 || ::fstat(in, &info) != 0) return Fail("cannot open IN");
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapped = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
  if (size != 0 && mapped == MAP_FAILED) return Fail("cannot map IN");
  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return Fail("cannot create OUT");

  z_stream z{};
  const bool deflating = mode == "deflate";
  if (deflating ? deflateInit(&z, 6) != Z_OK : inflateInit(&z) != Z_OK) return Fail("zlib init");
  z.next_in = static_cast<Bytef*>(mapped);
  z.avail_in = static_cast<uInt>(size);
  std::vector<unsigned char> chunk(kChunk);
  for (;;) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    const int result = deflating ? deflate(&z, Z_FINISH) : inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return Fail("zlib stream");
    if (!WriteAll(out, chunk.data(), chunk.size() - z.avail_out)) return Fail("cannot write OUT");
    if (result == Z_STREAM_END) break;
    if (result == Z_BUF_ERROR && z.avail_in == 0) return Fail("input ends early");
  }
  if (deflating) {
    deflateEnd(&z);
  } else {
    inflateEnd(&z);
  }
  return ::close(out) == 0 ? 0 : Fail("cannot close OUT");
}
