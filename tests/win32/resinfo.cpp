// resinfo: what Windows itself reads from an executable's version and icon resources.
//
//   resinfo.exe OUT FILE
//
// Writes one JSON object to OUT: the version information as GetFileVersionInfoA and VerQueryValueA
// give it (the fixed part's two versions, the translation, the texts of the U.S. English Unicode
// table), the number of icons ExtractIconExA counts and the sizes of the large and small icon it
// extracts, and, for the first icon group, the size and one pixel of the image LoadImageA picks for
// 16, 32, 48 and 256 pixels. Exit code 1 when OUT cannot be written, 2 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "json.h"

namespace {

using helpers::JsonString;

// These four deleters let unique_ptr release Win32 handles, each with the call its kind needs.
// unique_ptr skips the deleter for a null handle, so a failed load can be wrapped without a check.
struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct ObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct LibraryFreer {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;
using Object = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, ObjectDeleter>;
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer>;
using Dc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

const char* const kTexts[] = {"CompanyName",  "FileDescription", "FileVersion",
                              "InternalName", "LegalCopyright",  "OriginalFilename",
                              "ProductName",  "ProductVersion",  "Comments"};

// Each DWORD holds two 16-bit parts, the upper one first: 0x00010002 and 0x00030004 give 1.2.3.4.
// The result carries its own quotes, so it goes into the JSON without JsonString.
std::string Version(DWORD high, DWORD low) {
  char text[64];
  std::snprintf(text, sizeof text, "\"%lu.%lu.%lu.%lu\"", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
  return text;
}

std::string VersionJson(const char* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoA(file, 0, size, block.data())) return "null";
  std::string out = "{";
  // VerQueryValueA points this into block, so block must outlive its use.
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // The trailing comma is valid because the texts object below follows in every case; the
    // translation relies on the same.
    out += "\"signature\": " + std::to_string(fixed->dwSignature) +
           ", \"file\": " + Version(fixed->dwFileVersionMS, fixed->dwFileVersionLS) +
           ", \"product\": " + Version(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + ", ";
  }
  // The length is in bytes, and 4 covers one pair of language and code page; further pairs are not
  // reported. The words 0x0409 and 0x04B0 print as 040904B0.
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    const auto* pair = static_cast<const WORD*>(value);
    char text[16];
    std::snprintf(text, sizeof text, "%04X%04X", pair[0], pair[1]);
    out += "\"translation\": \"" + std::string(text) + "\", ";
  }
  out += "\"texts\": {";
  bool first = true;
  for (const char* name : kTexts) {
    // The table is fixed and does not follow the translation read above, so a file with texts in
    // another language alone gives an empty object.
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length)) continue;
    out += (first ? "" : ", ") + JsonString(name) + ": " + JsonString(static_cast<const char*>(value));
    first = false;
  }
  return out + "}}";
}

// "[width, height, "RRGGBB"]" of an icon's colour image, the pixel at (10, 20).
std::string IconJson(HICON handle) {
  ICONINFO info{};
  if (handle == nullptr || !GetIconInfo(handle, &info)) return "null";
  // GetIconInfo creates both bitmaps for the caller, so the mask needs an owner too, though
  // nothing reads it.
  const Object color(info.hbmColor);
  const Object mask(info.hbmMask);
  BITMAP bitmap{};
  // A black-and-white icon has no colour bitmap and is reported as null.
  if (!color || GetObjectA(color.get(), sizeof bitmap, &bitmap) == 0) return "null";
  const Dc dc(CreateCompatibleDC(nullptr));
  const HGDIOBJ previous = SelectObject(dc.get(), color.get());
  const COLORREF pixel = GetPixel(dc.get(), 10, 20);
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // before color is released.
  SelectObject(dc.get(), previous);
  char text[64];
  std::snprintf(text, sizeof text, "[%ld, %ld, \"%02X%02X%02X\"]", bitmap.bmWidth, bitmap.bmHeight,
                GetRValue(pixel), GetGValue(pixel), GetBValue(pixel));
  return text;
}

// Stores the first group that has a numeric ID in the int whose address found carries, then
// returns FALSE to end the enumeration. Groups with a string name are passed over, because there
// name is a pointer and not a number.
BOOL CALLBACK FirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
  if (!IS_INTRESOURCE(name)) return TRUE;
  *reinterpret_cast<int*>(found) = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  return FALSE;
}

std::string IconsJson(const char* file) {
  std::string out = "{\"count\": " + std::to_string(ExtractIconExA(file, -1, nullptr, nullptr, 0));
  HICON large = nullptr;
  HICON small = nullptr;
  ExtractIconExA(file, 0, &large, &small, 1);
  const Icon large_icon(large);
  const Icon small_icon(small);
  out += ", \"large\": " + IconJson(large) + ", \"small\": " + IconJson(small);

  // Loading as a data file gives access to the resources without running the file's code.
  const Library module(LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  int group = 0;
  if (module) EnumResourceNamesA(module.get(), RT_GROUP_ICON, FirstName, reinterpret_cast<LONG_PTR>(&group));
  out += ", \"group\": " + std::to_string(group) + ", \"loaded\": {";
  bool first = true;
  for (const int size : {16, 32, 48, 256}) {
    // Without a numbered group all four sizes come out as null. LR_SHARED is not set, so each icon
    // belongs to this loop and is destroyed at the end of its round.
    const Icon icon(group == 0 ? nullptr
                               : static_cast<HICON>(LoadImageA(module.get(), MAKEINTRESOURCEA(group),
                                                               IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    out += (first ? "\"" : ", \"") + std::to_string(size) + "\": " + IconJson(icon.get());
    first = false;
  }
  return out + "}}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resinfo OUT FILE\n");
    return 2;
  }
  const std::string json =
      "{\"version\": " + VersionJson(argv[2]) + ", \"icons\": " + IconsJson(argv[2]) + "}\n";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(json.data(), 1, json.size(), out) == json.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts
  // because buffered data may fail to be written only then.
  return std::fclose(out) == 0 && written ? 0 : 1;
}
