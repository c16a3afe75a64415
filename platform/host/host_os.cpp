// The packaging tool's system on POSIX: file descriptors, /proc/self/exe and iconv.
#include "platform/host_os.h"

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host/interrupt.h"

namespace sfx::host {

namespace {

// An errno of 0 would read as success in a failure message, so it is reported as an I/O error.
std::string ErrnoText() { return std::strerror(errno == 0 ? EIO : errno); }

// A new file under a temporary name beside its final one: removed unless committed, which
// renames it into place. A signal asking to stop fails the next write.
class TempFile final : public PendingFile {
 public:
  // The members are initialised in declaration order, which must stay path_, temp_, fd_: mkostemp
  // overwrites the six X's in temp_ with the name it chose. Sharing the final file's folder keeps
  // the later rename within one file system.
  explicit TempFile(const std::string& path)
      : path_(path), temp_(path + ".XXXXXX"), fd_(::mkostemp(temp_.data(), O_CLOEXEC)) {
    if (fd_ < 0) Fail();
    // As any new file the user makes would be: mkstemp gives 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0777 & ~mask) != 0) Fail();
  }
  // Also cleans up after a failed Commit: fd_ is then -1 and committed_ still false, so the
  // temporary file is removed without a second close.
  ~TempFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::span<const std::uint8_t> bytes) override { WriteAll(bytes, std::nullopt); }
  // pwrite leaves the file position alone, so earlier bytes can be patched between calls of Write
  // without moving where the next one lands.
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    WriteAll(bytes, offset);
  }

  void Commit() override {
    CheckInterrupted();
    // Given up before close, because the descriptor must not be closed again even when close
    // reports an error. That error is checked before the rename, since a delayed write failure may
    // surface only here and must not replace the old file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) Fail();
    committed_ = true;
  }

 private:
  void WriteAll(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> offset) {
    while (!bytes.empty()) {
      CheckInterrupted();
      const ssize_t n = offset ? ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
                               : ::write(fd_, bytes.data(), bytes.size());
      // The retry passes CheckInterrupted again, so a signal that asks to stop is noticed rather
      // than swallowed.
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 sets no errno; without this the message would give a stale reason.
      if (n == 0) errno = ENOSPC;
      if (n <= 0) Fail();
      // A write may take only part: 4 of 10 bytes at offset 100 leave 6 to go at 104.
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      if (offset) *offset += static_cast<std::uint64_t>(n);
    }
  }
  [[noreturn]] void Fail() const { throw Exception("cannot write " + path_ + ": " + ErrnoText()); }

  std::string path_;
  std::string temp_;
  int fd_;
  bool committed_ = false;
};

// One conversion descriptor, closed when it goes.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure as -1 cast to its handle type, not as null.
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of in as it can, appending to out; returns the bytes of in left over and sets
  // error to the errno of the stop (0 when everything was converted).
  std::string_view Convert(std::string_view in, std::string& out, int& error) {
    char buffer[4096];
    // iconv's signature wants a non-const pointer, though it only reads the input.
    auto* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    error = 0;
    while (in_left > 0) {
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t done = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      // Appended before the error test, so that what was converted ahead of a bad sequence is
      // kept.
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
      // E2BIG only means that the buffer is full, and the loop goes on: 10000 ASCII letters pass
      // in rounds of 4096, 4096 and 1808.
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        error = errno;
        break;
      }
    }
    return {in_ptr, in_left};
  }

  // Puts the descriptor back into its initial shift state, so that a failed sequence does not
  // affect the next conversion.
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Windows numbers ISO 8859-N from 28590 + N.
std::string IconvName(unsigned codepage) {
  if (codepage > 28590 && codepage <= 28605) return "ISO-8859-" + std::to_string(codepage - 28590);
  return "CP" + std::to_string(codepage);
}

// The C library's Unicode letter case, whatever the process's own locale.
class UnicodeCase {
 public:
  UnicodeCase() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {}
  ~UnicodeCase() {
    if (locale_ != nullptr) freelocale(locale_);
  }
  UnicodeCase(const UnicodeCase&) = delete;
  UnicodeCase& operator=(const UnicodeCase&) = delete;

  char32_t Upper(char32_t c) const {
    // Without the locale only ASCII letters change; any other character is returned as it is.
    if (locale_ == nullptr) return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale_));
  }

 private:
  locale_t locale_;
};

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> ProgramPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return Utf8Of(self);
}

std::unique_ptr<File> OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(path + ": cannot open: " + ErrnoText());
  return MakePosixFile(fd);
}

std::unique_ptr<File> StandardOutput() {
  // A duplicate, so that closing it leaves descriptor 1 alone.
  const int fd = ::dup(STDOUT_FILENO);
  if (fd < 0) throw Exception("-: cannot create: " + ErrnoText());
  return MakePosixFile(fd);
}

std::vector<std::uint8_t> ReadStandardInput() {
  std::vector<std::uint8_t> bytes;
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("standard input: " + ErrnoText());
    // Only 0 marks the end; a pipe may return short chunks long before it.
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
}

std::unique_ptr<PendingFile> CreatePendingFile(const std::string& path) {
  return std::make_unique<TempFile>(path);
}

bool CodePageKnown(unsigned codepage) { return Converter(IconvName(codepage), "UTF-8").Valid(); }

bool CodePageIsSingleByte(unsigned codepage) {
  Converter converter("UTF-8", IconvName(codepage));
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    // A lead byte alone is an incomplete sequence to iconv.
    const char in[1] = {static_cast<char>(byte)};
    std::string out;
    int error = 0;
    converter.Reset();
    converter.Convert(std::string_view(in, 1), out, error);
    // EINVAL means that the input ended inside a character, so the byte needs a successor. A byte
    // that the code page leaves undefined gives EILSEQ instead and does not count against it.
    if (error == EINVAL) return false;
  }
  return true;
}

std::string EncodeCodePage(unsigned codepage, std::string_view utf8, std::size_t& converted) {
  Converter converter(IconvName(codepage), "UTF-8");
  std::string out;
  int error = 0;
  // Counts input bytes, not characters: when a 4-byte text stops with 3 left, converted is 1. A
  // value below utf8.size() tells the caller that the result is incomplete.
  converted = utf8.size() - converter.Convert(utf8, out, error).size();
  return out;
}

std::string DecodeCodePage(unsigned codepage, std::string_view bytes) {
  Converter converter("UTF-8", IconvName(codepage));
  std::string out;
  while (!bytes.empty()) {
    int error = 0;
    bytes = converter.Convert(bytes, out, error);
    if (error == 0) break;
    out += "\xEF\xBF\xBD";
    // Each undecodable byte becomes one U+FFFD and is skipped, which guarantees progress; decoding
    // resumes at the byte after it.
    bytes.remove_prefix(1);
    converter.Reset();
  }
  return out;
}

char32_t UnicodeUpper(char32_t c) {
  // Opened on the first call and kept, so that the locale is not loaded for every character.
  static const UnicodeCase unicode;
  return unicode.Upper(c);
}

}  // namespace sfx::host
