// The progress window on Win32: a top-level window with a line of text, the system's progress bar
// and a Cancel button, run by a thread of its own.
#pragma once

#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>

#include "platform/system.h"
#include "platform/win32/system_function.h"

namespace sfx {

// The USER32, GDI32 and COMCTL32 functions the window needs. They are looked up, not imported:
// most runs show no window, and under Wine a program that imports USER32 starts later. Function
// pointers alone, in the order of the names that FindProgressCalls looks up.
struct ProgressCalls {
  SystemFunction<decltype(&::RegisterClassExW)> RegisterClassExW = nullptr;
  SystemFunction<decltype(&::CreateWindowExW)> CreateWindowExW = nullptr;
  SystemFunction<decltype(&::DefWindowProcW)> DefWindowProcW = nullptr;
  SystemFunction<decltype(&::GetMessageW)> GetMessageW = nullptr;
  SystemFunction<decltype(&::IsDialogMessageW)> IsDialogMessageW = nullptr;
  SystemFunction<decltype(&::TranslateMessage)> TranslateMessage = nullptr;
  SystemFunction<decltype(&::DispatchMessageW)> DispatchMessageW = nullptr;
  SystemFunction<decltype(&::PostMessageW)> PostMessageW = nullptr;
  SystemFunction<decltype(&::SendMessageW)> SendMessageW = nullptr;
  SystemFunction<decltype(&::SetWindowTextW)> SetWindowTextW = nullptr;
  SystemFunction<decltype(&::EnableWindow)> EnableWindow = nullptr;
  SystemFunction<decltype(&::DestroyWindow)> DestroyWindow = nullptr;
  SystemFunction<decltype(&::PostQuitMessage)> PostQuitMessage = nullptr;
  SystemFunction<decltype(&::SetTimer)> SetTimer = nullptr;
  SystemFunction<decltype(&::GetCursorPos)> GetCursorPos = nullptr;
  SystemFunction<decltype(&::MonitorFromPoint)> MonitorFromPoint = nullptr;
  SystemFunction<decltype(&::GetMonitorInfoW)> GetMonitorInfoW = nullptr;
  SystemFunction<decltype(&::SystemParametersInfoW)> SystemParametersInfoW = nullptr;
  SystemFunction<decltype(&::AdjustWindowRectEx)> AdjustWindowRectEx = nullptr;
  SystemFunction<decltype(&::SetWindowPos)> SetWindowPos = nullptr;
  SystemFunction<decltype(&::ShowWindow)> ShowWindow = nullptr;
  SystemFunction<decltype(&::LoadCursorW)> LoadCursorW = nullptr;
  SystemFunction<decltype(&::LoadIconW)> LoadIconW = nullptr;
  // Windows 10 1607 and later; null before, where the process has one DPI for all monitors.
  SystemFunction<UINT(WINAPI*)(HWND)> GetDpiForWindow = nullptr;
  SystemFunction<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)> SystemParametersInfoForDpi = nullptr;
  SystemFunction<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)> AdjustWindowRectExForDpi = nullptr;

  SystemFunction<decltype(&::CreateFontIndirectW)> CreateFontIndirectW = nullptr;
  SystemFunction<decltype(&::DeleteObject)> DeleteObject = nullptr;

  SystemFunction<BOOL(WINAPI*)(const void*)> InitCommonControlsEx = nullptr;
  SystemFunction<decltype(&::SetWindowSubclass)> SetWindowSubclass = nullptr;
  SystemFunction<decltype(&::DefSubclassProc)> DefSubclassProc = nullptr;
};

// Looks every function up in the modules given; false when one that has no fallback is missing.
bool FindProgressCalls(HMODULE user32, HMODULE gdi32, HMODULE comctl32, ProgressCalls& calls);

// Starts the window's thread; null when it cannot start. The window shows up as soon as that
// thread has made it.
std::unique_ptr<ProgressWindow> StartProgressWindow(const ProgressCalls& calls, const std::string& caption);

}  // namespace sfx
