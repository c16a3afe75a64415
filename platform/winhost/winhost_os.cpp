// The packaging tool's system on Win32: wide-character file functions, the wide command line and
// the system's code-page conversion.
#include <windows.h>

// After <windows.h>, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/exception.h"
#include "platform/host/interrupt.h"
#include "platform/host_os.h"
#include "platform/win32/win32_platform.h"
#include "platform/winhost/winhost.h"

namespace sfx::host {

namespace {

using winhost::SystemText;
using winhost::Utf8;
using winhost::Wide;

// Appends the error text directly, so what has to end with its own separator, such as ": ".
[[noreturn]] void Fail(const std::string& what) { throw Exception(what + SystemText(GetLastError())); }

// CommandLineToArgvW returns the pointers and their strings in one block, which one LocalFree
// releases.
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// Flags that ask for no best-fit mapping; the code pages that take no flags at all must get 0.
DWORD NoBestFit(unsigned codepage) {
  // A result of 0 also makes EncodeCodePage pass no used-default pointer, which
  // WideCharToMultiByte refuses for UTF-7 and UTF-8.
  return codepage == CP_UTF7 || codepage == CP_UTF8 || codepage == 42 ||
                 (codepage >= 50220 && codepage <= 50229) || (codepage >= 57002 && codepage <= 57011)
             ? 0
             : WC_NO_BEST_FIT_CHARS;
}

// Judges by the first byte alone: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. It
// must be a lead byte; a continuation byte such as 0x80 would also give 2.
std::size_t Utf8Length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

// Ignores the arguments of main, which are in the ANSI code page and may have lost characters, and
// splits the wide command line again. Counting from 1 leaves out the program's name.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> args;
  for (int i = 1; argv && i < count; ++i) args.push_back(Utf8(argv.get()[i]));
  return args;
}

// In text mode the C runtime would write each line feed as CR LF and take Ctrl+Z in the input as
// its end, which would damage binary data.
void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);  // the messages are UTF-8
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode succeeds on a console handle and fails on a file or pipe, so a redirected
  // stream gives false.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

std::optional<std::string> ProgramPath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit is cut off and the buffer size returned, so n equal to the size means
  // truncation, not success.
  if (n == 0 || n >= path.size()) return std::nullopt;
  path.resize(n);
  return Utf8(path);
}

std::unique_ptr<File> OpenForReading(const std::string& path) {
  // Others may read the file meanwhile but not write or delete it, and the open fails if someone
  // already has it open for writing.
  auto file = winhost::AdoptHandle(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail(path + ": cannot open: ");
  return file;
}

std::unique_ptr<File> StandardOutput() {
  // A duplicate, so that closing it leaves the process's own handle alone.
  HANDLE copy = nullptr;
  // DUPLICATE_SAME_ACCESS makes the system ignore the access argument of 0.
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS))
    Fail("-: cannot create: ");
  return winhost::AdoptHandle(copy);
}

std::vector<std::uint8_t> ReadStandardInput() {
  std::vector<std::uint8_t> bytes;
  char chunk[65536];
  for (;;) {
    DWORD done = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &done, nullptr)) {
      // When the writer closes its end of a pipe, ReadFile fails with this error instead of giving
      // 0 bytes, so it is a normal end of input.
      if (GetLastError() == ERROR_BROKEN_PIPE) return bytes;
      Fail("standard input: ");
    }
    if (done == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + done);
  }
}

std::unique_ptr<PendingFile> CreatePendingFile(const std::string& path) {
  // A new file under a temporary name beside its final one: removed unless committed, which moves
  // it over the final one. An interrupt fails the next write.
  class TempFile final : public PendingFile {
   public:
    explicit TempFile(const std::string& path) : path_(path), target_(Wide(path)) {
      // Process numbers come back (under Wine the same few each time): a name that a run which
      // was killed left behind is passed over.
      for (unsigned n = GetTickCount();; ++n) {
        temp_ = target_ + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n) + L".tmp";
        file_ = winhost::AdoptHandle(CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_ || GetLastError() != ERROR_FILE_EXISTS) break;
      }
      if (!file_) Fail("cannot write " + path_ + ": ");
    }
    ~TempFile() override {
      file_.reset();
      if (!committed_) DeleteFileW(temp_.c_str());
    }

    void Write(std::span<const std::uint8_t> bytes) override {
      while (!bytes.empty()) {
        CheckInterrupted();
        const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 1 << 30));
        if (file_->Write(bytes.data(), chunk) != chunk) Fail("cannot write " + path_ + ": ");
        bytes = bytes.subspan(static_cast<std::size_t>(chunk));
      }
    }
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      const std::int64_t end = file_->Seek(0, SeekOrigin::Current);
      if (file_->Seek(static_cast<std::int64_t>(offset), SeekOrigin::Begin) < 0)
        Fail("cannot write " + path_ + ": ");
      Write(bytes);
      file_->Seek(end, SeekOrigin::Begin);
    }
    void Commit() override {
      CheckInterrupted();
      file_.reset();
      if (!MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING))
        Fail("cannot write " + path_ + ": ");
      committed_ = true;
    }

   private:
    std::string path_;
    std::wstring target_;
    std::wstring temp_;
    std::unique_ptr<File> file_;
    bool committed_ = false;
  };
  return std::make_unique<TempFile>(path);
}

bool CodePageKnown(unsigned codepage) { return IsValidCodePage(codepage) != FALSE; }

bool CodePageIsSingleByte(unsigned codepage) {
  CPINFO info;
  return GetCPInfo(codepage, &info) != FALSE && info.MaxCharSize == 1;
}

// Stops at the first character the code page lacks and leaves in converted the number of UTF-8
// bytes done before it. For "aé€" into Latin-1, out holds two bytes and converted is 3, the offset
// of the euro sign.
std::string EncodeCodePage(unsigned codepage, std::string_view utf8, std::size_t& converted) {
  // One character at a time, so that the first one the code page lacks is known.
  std::string out;
  const DWORD flags = NoBestFit(codepage);
  for (converted = 0; converted < utf8.size();) {
    const std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[converted]));
    const std::wstring wide = Wide(utf8.substr(converted, length));
    char bytes[16];
    BOOL used_default = FALSE;
    const int n = WideCharToMultiByte(codepage, flags, wide.data(), static_cast<int>(wide.size()), bytes,
                                      sizeof bytes, nullptr, flags == 0 ? nullptr : &used_default);
    if (n <= 0 || used_default) break;
    out.append(bytes, static_cast<std::size_t>(n));
    converted += length;
  }
  return out;
}

std::string DecodeCodePage(unsigned codepage, std::string_view bytes) {
  std::wstring wide;
  for (std::size_t at = 0; at < bytes.size();) {
    // The shortest sequence the code page defines; a byte that starts none stands for U+FFFD.
    std::size_t length = 1;
    wchar_t chars[4];
    int n = 0;
    // A lead byte alone is an error under MB_ERR_INVALID_CHARS, so the length grows until the
    // sequence is complete. In code page 932, 0x82 fails and 0x82 0xA0 gives one character, so at
    // moves on by 2.
    for (; length <= 4 && at + length <= bytes.size(); ++length) {
      n = MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, bytes.data() + at, static_cast<int>(length),
                              chars, 4);
      if (n > 0) break;
    }
    if (n > 0) {
      wide.append(chars, static_cast<std::size_t>(n));
      at += length;
    } else {
      wide.push_back(L'\xFFFD');
      // Skips a single byte, so that decoding can pick up again at the very next one.
      ++at;
    }
  }
  return Utf8(wide);
}

char32_t UnicodeUpper(char32_t c) {
  // The invariant locale's simple upper case, one character in UTF-16 (two units beyond the BMP).
  wchar_t in[2];
  int length = 1;
  if (c >= 0x10000) {
    // Splits c into a surrogate pair: 0x10428 less 0x10000 is 0x428, which gives 0xD801 and
    // 0xDC28.
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    length = 2;
  } else {
    in[0] = static_cast<wchar_t>(c);
  }
  wchar_t out[4];
  const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, in, length, out, 4);
  if (n == 1) return out[0];
  // Joins a pair again: 0xD801 and 0xDC00 give 0x10000 + 0x400 + 0 = 0x10400. Any other result,
  // including a failed call, leaves c as it was.
  if (n == 2 && out[0] >= 0xD800 && out[0] < 0xDC00)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  return c;
}

}  // namespace sfx::host
