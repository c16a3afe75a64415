#include "platform/win32/progress_window.h"

#include <commctrl.h>

#include "platform/win32/win32_platform.h"

#include <cstring>
#include <memory>

namespace sfx {

namespace {

// The file name line and the title hold at most this many UTF-16 units; a longer text is cut (and a
// long name loses its middle to an ellipsis when shown anyway).
constexpr int kTextCapacity = 400;
// The line above the bar: these words, then the name of the file being written.
constexpr int kPrefixLength = 11;  // "Extracting "

// UTF-8 text as the wide calls take it, NUL-terminated, into a buffer of kTextCapacity. Every
// UTF-8 byte makes at most one UTF-16 unit, so what fits in bytes fits in units. For showing only:
// a lone surrogate, or a character cut at the end, comes out as the replacement character.
void ToWide(const std::string& text, wchar_t* wide) {
  const int size = text.size() < static_cast<std::size_t>(kTextCapacity) ? static_cast<int>(text.size())
                                                                         : kTextCapacity - 1;
  const int length =
      size > 0 ? MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide, kTextCapacity - 1) : 0;
  wide[length > 0 ? length : 0] = L'\0';
}

// A lock between the extracting thread and the window's.
class Lock {
 public:
  Lock() { InitializeCriticalSection(&section_); }
  ~Lock() { DeleteCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class Held {
 public:
  explicit Held(Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~Held() { lock_.Leave(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Lock& lock_;
};

LONG Load(const volatile LONG& value) {
  return InterlockedCompareExchange(const_cast<volatile LONG*>(&value), 0, 0);
}

constexpr wchar_t kClassName[] = L"SfxProgress";
constexpr UINT kCloseMessage = WM_APP;
constexpr UINT_PTR kRefreshTimer = 1;
// How often the window takes up what the extraction reported: fast enough that the bar looks
// fluid, rare enough to cost nothing.
constexpr UINT kRefreshMs = 30;
constexpr int kTextId = 100;
constexpr int kBarId = 101;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Sizes in pixels at 96 DPI, from the system's layout guidelines for dialog boxes.
constexpr int kMargin = 11;
constexpr int kGap = 7;
constexpr int kClientWidth = 360;
constexpr int kBarHeight = 15;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

class Win32ProgressWindow final : public ProgressWindow {
 public:
  Win32ProgressWindow(const ProgressCalls& calls, const std::string& caption) : calls_(calls) {
    ToWide(caption, caption_);
    std::memcpy(text_, L"Extracting ", sizeof(wchar_t) * (kPrefixLength + 1));
  }

  ~Win32ProgressWindow() override {
    InterlockedExchange(&closing_, 1);
    const auto window = static_cast<HWND>(InterlockedCompareExchangePointer(&window_, nullptr, nullptr));
    if (window != nullptr) calls_.PostMessageW(window, kCloseMessage, 0, 0);
    if (thread_.Get() != nullptr) WaitForSingleObject(thread_.Get(), INFINITE);
  }

  bool Start() {
    thread_.Reset(CreateThread(nullptr, 0, &Win32ProgressWindow::ThreadMain, this, 0, nullptr));
    return thread_.Get() != nullptr;
  }

  void SetFile(const std::string& name) noexcept override {
    const Held held(lock_);
    ToWide(name, text_ + kPrefixLength);
    ++text_serial_;
  }

  void SetPosition(std::uint32_t position, std::uint32_t range) noexcept override {
    InterlockedExchange(&range_, static_cast<LONG>(range));
    InterlockedExchange(&position_, static_cast<LONG>(position));
  }

  bool CancelRequested() noexcept override { return Load(cancel_) != 0; }

 private:
  static DWORD WINAPI ThreadMain(void* self) {
    static_cast<Win32ProgressWindow*>(self)->Run();
    return 0;
  }

  // The window's procedure: the class has the system's default one, and this one is laid over it
  // with the owner as its data.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR self) {
    return reinterpret_cast<Win32ProgressWindow*>(self)->Handle(window, message, wparam, lparam);
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Cancel, and Esc, which the dialog keys turn into IDCANCEL; the close button and Alt+F4. The
    // window goes only when the extraction has stopped.
    if ((message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) || message == WM_CLOSE) {
      RequestCancel();
    } else if (message == WM_TIMER) {
      Refresh();
    } else if (message == kCloseMessage) {
      calls_.DestroyWindow(window);
    } else if (message == WM_DESTROY) {
      // The subclass goes with the window (COMCTL32 removes it at WM_NCDESTROY).
      calls_.PostQuitMessage(0);
    } else {
      return calls_.DefSubclassProc(window, message, wparam, lparam);
    }
    return 0;
  }

  void Run() {
    if (!Create()) return;
    MSG message;
    while (calls_.GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!calls_.IsDialogMessageW(window_handle_, &message)) {
        calls_.TranslateMessage(&message);
        calls_.DispatchMessageW(&message);
      }
    }
    if (font_ != nullptr) calls_.DeleteObject(font_);
  }

  bool Create() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    calls_.InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = calls_.DefWindowProcW;
    type.hInstance = instance;
    // The package's main icon, which the title bar and the taskbar show.
    type.hIcon = calls_.LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.hCursor = calls_.LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    type.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    type.lpszClassName = kClassName;
    calls_.RegisterClassExW(&type);

    // Made where it will stand, so that the system gives it that monitor's DPI from the start.
    POINT cursor = {0, 0};
    calls_.GetCursorPos(&cursor);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!calls_.GetMonitorInfoW(calls_.MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor))
      monitor.rcWork = RECT{0, 0, 1024, 768};
    work_area_ = monitor.rcWork;
    const HWND window = calls_.CreateWindowExW(kExStyle, kClassName, caption_, kStyle, work_area_.left,
                                               work_area_.top, 1, 1, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    calls_.SetWindowSubclass(window, &Win32ProgressWindow::Procedure, 0, reinterpret_cast<DWORD_PTR>(this));
    window_handle_ = window;

    // Laid out for the window's DPI in the system's message font. Without a DPI of its own (before
    // Windows 10 1607) the window keeps the sizes of 96 DPI around the font of the system's DPI.
    UINT dpi = calls_.GetDpiForWindow != nullptr ? calls_.GetDpiForWindow(window) : 0;
    if (dpi == 0) dpi = 96;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    const bool got =
        calls_.SystemParametersInfoForDpi != nullptr
            ? calls_.SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
            : calls_.SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font_ = got ? calls_.CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
    // A line of the font is some five quarters of its character height (tmHeight of Segoe UI 9 pt
    // is 15 pixels at 96 DPI, of its lfHeight 12).
    const int height = got && metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight : 12;
    const int line = (height * 5 + 2) / 4;
    const auto scaled = [dpi](int pixels) { return (pixels * static_cast<int>(dpi) + 48) / 96; };
    const int margin = scaled(kMargin);
    const int width = scaled(kClientWidth);
    const int inner = width - 2 * margin;
    const int bar_top = margin + line + scaled(kGap);
    const int button_top = bar_top + scaled(kBarHeight) + scaled(kMargin);
    const int button_width = scaled(kButtonWidth);
    int button_height = scaled(kButtonHeight);
    if (button_height < line + scaled(8)) button_height = line + scaled(8);

    const DWORD child = WS_CHILD | WS_VISIBLE;
    text_window_ = calls_.CreateWindowExW(0, L"STATIC", L"", child | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                                          margin, margin, inner, line, window,
                                          reinterpret_cast<HMENU>(kTextId), instance, nullptr);
    bar_ = calls_.CreateWindowExW(0, PROGRESS_CLASSW, L"", child, margin, bar_top, inner, scaled(kBarHeight),
                                  window, reinterpret_cast<HMENU>(kBarId), instance, nullptr);
    button_ = calls_.CreateWindowExW(0, L"BUTTON", L"Cancel", child | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                     width - margin - button_width, button_top, button_width, button_height,
                                     window, reinterpret_cast<HMENU>(IDCANCEL), instance, nullptr);
    for (const HWND control : {text_window_, button_})
      calls_.SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    // Centred on the monitor's work area.
    RECT frame = {0, 0, width, button_top + button_height + margin};
    if (calls_.AdjustWindowRectExForDpi != nullptr) {
      calls_.AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
    } else {
      calls_.AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    }
    const int outer_width = frame.right - frame.left;
    const int outer_height = frame.bottom - frame.top;
    calls_.SetWindowPos(window, nullptr,
                        work_area_.left + (work_area_.right - work_area_.left - outer_width) / 2,
                        work_area_.top + (work_area_.bottom - work_area_.top - outer_height) / 2, outer_width,
                        outer_height, SWP_NOZORDER | SWP_NOACTIVATE);
    Refresh();
    calls_.SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
    // Shown active: the dialog keys reach the Cancel button from the window itself.
    calls_.ShowWindow(window, SW_SHOWNORMAL);

    // The owner may have asked to close before it could know the window.
    InterlockedExchangePointer(&window_, window);
    if (Load(closing_) != 0) calls_.DestroyWindow(window);
    return true;
  }

  // Takes up what the extraction reported since the last time.
  void Refresh() {
    // The bar ignores a range or position it already has.
    calls_.SendMessageW(bar_, PBM_SETRANGE32, 0, Load(range_));
    calls_.SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(Load(position_)), 0);
    wchar_t text[kPrefixLength + kTextCapacity];
    bool changed = false;
    {
      const Held held(lock_);
      if (text_serial_ != shown_serial_) {
        for (int i = 0; i < kPrefixLength + kTextCapacity; ++i) text[i] = text_[i];
        shown_serial_ = text_serial_;
        changed = true;
      }
    }
    if (changed) calls_.SetWindowTextW(text_window_, text);
  }

  void RequestCancel() {
    if (InterlockedExchange(&cancel_, 1) != 0) return;
    // Pressed once is enough; the window stays until the extraction has stopped.
    calls_.EnableWindow(button_, FALSE);
  }

  const ProgressCalls calls_;
  wchar_t caption_[kTextCapacity];
  HandleOwner thread_;

  // Shared with the extracting thread.
  volatile LONG cancel_ = 0;
  volatile LONG closing_ = 0;
  volatile LONG position_ = 0;
  volatile LONG range_ = 1;
  void* volatile window_ = nullptr;
  Lock lock_;
  wchar_t text_[kPrefixLength + kTextCapacity];
  unsigned text_serial_ = 0;

  // The window's thread alone.
  HWND window_handle_ = nullptr;
  HWND text_window_ = nullptr;
  HWND bar_ = nullptr;
  HWND button_ = nullptr;
  HFONT font_ = nullptr;
  RECT work_area_ = {};
  unsigned shown_serial_ = 0;
};

}  // namespace

namespace {

// The members of ProgressCalls by name, one group per module, each group ended by an empty name.
constexpr char kCallNames[] =
    // USER32
    "RegisterClassExW\0"
    "CreateWindowExW\0"
    "DefWindowProcW\0"
    "GetMessageW\0"
    "IsDialogMessageW\0"
    "TranslateMessage\0"
    "DispatchMessageW\0"
    "PostMessageW\0"
    "SendMessageW\0"
    "SetWindowTextW\0"
    "EnableWindow\0"
    "DestroyWindow\0"
    "PostQuitMessage\0"
    "SetTimer\0"
    "GetCursorPos\0"
    "MonitorFromPoint\0"
    "GetMonitorInfoW\0"
    "SystemParametersInfoW\0"
    "AdjustWindowRectEx\0"
    "SetWindowPos\0"
    "ShowWindow\0"
    "LoadCursorW\0"
    "LoadIconW\0"
    "\0"
    // USER32 of Windows 10 1607 and later: may be missing, and the window then keeps to the
    // system's DPI.
    "GetDpiForWindow\0"
    "SystemParametersInfoForDpi\0"
    "AdjustWindowRectExForDpi\0"
    "\0"
    // GDI32
    "CreateFontIndirectW\0"
    "DeleteObject\0"
    "\0"
    // COMCTL32
    "InitCommonControlsEx\0"
    "SetWindowSubclass\0"
    "DefSubclassProc\0"

    "\0";

constexpr std::size_t CountCalls() {
  std::size_t count = 0;
  for (std::size_t i = 1; i < sizeof kCallNames; ++i)
    count += kCallNames[i] == '\0' && kCallNames[i - 1] != '\0';
  return count;
}
static_assert(sizeof(ProgressCalls) == CountCalls() * sizeof(FARPROC), "one name for every member");

}  // namespace

bool FindProgressCalls(HMODULE user32, HMODULE gdi32, HMODULE comctl32, ProgressCalls& calls) {
  struct Group {
    HMODULE module;
    bool required;
  };
  const Group groups[] = {{user32, true}, {user32, false}, {gdi32, true}, {comctl32, true}};
  auto* slot = reinterpret_cast<unsigned char*>(&calls);
  const char* name = kCallNames;
  for (const Group& group : groups) {
    for (; *name != '\0'; name += std::strlen(name) + 1) {
      const FARPROC found = group.module != nullptr ? GetProcAddress(group.module, name) : nullptr;
      if (found == nullptr && group.required) return false;
      // A function pointer of one type holds the bits of another unchanged.
      std::memcpy(slot, &found, sizeof found);
      slot += sizeof found;
    }
    ++name;
  }
  return true;
}

std::unique_ptr<ProgressWindow> StartProgressWindow(const ProgressCalls& calls, const std::string& caption) {
  auto window = std::make_unique<Win32ProgressWindow>(calls, caption);
  if (!window->Start()) return nullptr;
  return window;
}

}  // namespace sfx
