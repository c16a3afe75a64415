// The progress window on Win32: a top-level window with a line of text, the system's progress bar
// and a Cancel button, run by a thread of its own.
#pragma once

#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>

#include "platform/system.h"

namespace sfx {

// The USER32, GDI32 and COMCTL32 functions the window needs. They are looked up, not imported:
// most runs show no window, and under Wine a program that imports USER32 starts later. Function
// pointers alone, in the order of the names that FindProgressCalls looks up.
struct ProgressCalls {
  decltype(&::RegisterClassExW) RegisterClassExW = nullptr;
  decltype(&::CreateWindowExW) CreateWindowExW = nullptr;
  decltype(&::DefWindowProcW) DefWindowProcW = nullptr;
  decltype(&::GetMessageW) GetMessageW = nullptr;
  decltype(&::IsDialogMessageW) IsDialogMessageW = nullptr;
  decltype(&::TranslateMessage) TranslateMessage = nullptr;
  decltype(&::DispatchMessageW) DispatchMessageW = nullptr;
  decltype(&::PostMessageW) PostMessageW = nullptr;
  decltype(&::SendMessageW) SendMessageW = nullptr;
  decltype(&::SetWindowTextW) SetWindowTextW = nullptr;
  decltype(&::EnableWindow) EnableWindow = nullptr;
  decltype(&::DestroyWindow) DestroyWindow = nullptr;
  decltype(&::PostQuitMessage) PostQuitMessage = nullptr;
  decltype(&::SetTimer) SetTimer = nullptr;
  decltype(&::GetCursorPos) GetCursorPos = nullptr;
  decltype(&::MonitorFromPoint) MonitorFromPoint = nullptr;
  decltype(&::GetMonitorInfoW) GetMonitorInfoW = nullptr;
  decltype(&::SystemParametersInfoW) SystemParametersInfoW = nullptr;
  decltype(&::AdjustWindowRectEx) AdjustWindowRectEx = nullptr;
  decltype(&::SetWindowPos) SetWindowPos = nullptr;
  decltype(&::ShowWindow) ShowWindow = nullptr;
  decltype(&::LoadCursorW) LoadCursorW = nullptr;
  decltype(&::LoadIconW) LoadIconW = nullptr;
  // Windows 10 1607 and later; null before, where the process has one DPI for all monitors.
  UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;
  BOOL(WINAPI* SystemParametersInfoForDpi)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
  BOOL(WINAPI* AdjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;

  decltype(&::CreateFontIndirectW) CreateFontIndirectW = nullptr;
  decltype(&::DeleteObject) DeleteObject = nullptr;

  BOOL(WINAPI* InitCommonControlsEx)(const void*) = nullptr;
  decltype(&::SetWindowSubclass) SetWindowSubclass = nullptr;
  decltype(&::DefSubclassProc) DefSubclassProc = nullptr;
};

// Looks every function up in the modules given; false when one that has no fallback is missing.
bool FindProgressCalls(HMODULE user32, HMODULE gdi32, HMODULE comctl32, ProgressCalls& calls);

// Starts the window's thread; null when it cannot start. The window shows up as soon as that
// thread has made it.
std::unique_ptr<ProgressWindow> StartProgressWindow(const ProgressCalls& calls, const std::string& caption);

}  // namespace sfx
