// Pieces shared by the packaging tool's Win32 system layer: UTF-8 and UTF-16, system error texts,
// and a File over an open handle.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace sfx::winhost {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The system's text for an error code, without its trailing line end and full stop.
std::string SystemText(DWORD code);

// Takes the handle, closing it with the object; null for an invalid handle.
std::unique_ptr<File> AdoptHandle(HANDLE handle);

}  // namespace sfx::winhost
