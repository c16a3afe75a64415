#include "tools/sfxpack/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>

#include "platform/exception.h"

namespace sfx::pack {

namespace {

// One conversion descriptor, closed when it goes.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of in as it can, appending to out; returns the bytes of in left over and sets
  // error to the errno of the stop (0 when everything was converted).
  std::string_view Convert(std::string_view in, std::string& out, int& error) {
    char buffer[4096];
    auto* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    error = 0;
    while (in_left > 0) {
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t done = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        error = errno;
        break;
      }
    }
    return {in_ptr, in_left};
  }

  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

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
    if (locale_ == nullptr) return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale_));
  }

 private:
  locale_t locale_;
};

}  // namespace

Utf8Char DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return {};
    code = code << 6 | (c & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

CodePage::CodePage(unsigned number) : number_(number), name_("CP" + std::to_string(number)) {
  const Converter probe(name_, "UTF-8");
  if (!probe.Valid()) throw Exception("code page " + std::to_string(number) + " is not known to this system");
}

std::string CodePage::FromUtf8(std::string_view utf8, std::string_view what) const {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8.substr(i));
    if (c.length == 0) throw Exception(std::string(what) + ": not valid UTF-8");
    i += c.length;
  }
  Converter converter(name_, "UTF-8");
  std::string out;
  int error = 0;
  const std::string_view rest = converter.Convert(utf8, out, error);
  if (error != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(DecodeUtf8(rest).code));
    throw Exception(std::string(what) + ": character " + code + " cannot be written in code page " +
                    std::to_string(number_));
  }
  return out;
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
  Converter converter("UTF-8", name_);
  std::string out;
  while (!bytes.empty()) {
    int error = 0;
    bytes = converter.Convert(bytes, out, error);
    if (error == 0) break;
    out += "\xEF\xBF\xBD";
    bytes.remove_prefix(1);
    converter.Reset();
  }
  return out;
}

std::string CodePage::CaseKey(std::string_view bytes) const {
  static const UnicodeCase unicode;
  const std::string text = ToUtf8(bytes);
  std::string key;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(std::string_view(text).substr(i));
    i += c.length;
    const char32_t upper = unicode.Upper(c.code);
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>(upper >> shift);
  }
  return key;
}

}  // namespace sfx::pack
