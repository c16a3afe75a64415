// boxwatch: finds the message boxes that other processes show, writes one JSON line per box to a log
// file and answers each box from a list of answers.
//
//   boxwatch.exe --log FILE --stop FILE [--answers yes,no,ok | --answers-file FILE] [--watch PATH]
//                [--max-seconds N] [--progress-press cancel|esc|close --progress-at PERCENT]
//
// The answers (yes, no, ok, cancel, ...; in a file separated by commas, blanks or lines) are used in
// order, one per box; after the last one every box is answered "ok". A box without a button for its
// answer gets its default button; "command:N" sends the box the command N instead of pressing a
// button (command:2 ends a Yes/No box with IDCANCEL, which none of its buttons gives). The log file is
// created before the first scan, so its existence tells a caller that the watcher runs. The watcher ends when
// the stop file appears. With --watch, each line also tells whether PATH existed while the box was shown, so
// a caller can tell whether a folder was removed before or after a message. Texts are read through the wide
// calls and logged as UTF-16 units; the paths are taken from the wide command line, so they may hold any
// character.
//
// It follows the stub's progress windows (class SfxProgress) too: one JSON line (kind "progress")
// whenever the title, the text, the bar's position or range, the window's place or its Cancel
// button change, and one (kind "gone") when it closes. With --progress-press it presses Cancel,
// sends Esc or the window's close command once the bar has reached PERCENT of its range (kind
// "press"), and notes when the window's process has ended (kind "ended"), all on one clock.
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "handles.h"
#include "json.h"

namespace {

struct Options {
  std::wstring Log;
  std::wstring Stop;
  std::vector<std::string> Answers;
  std::wstring Watch;
  DWORD MaxSeconds = 900;
  std::string ProgressPress;
  DWORD ProgressAt = 50;
};

struct Button {
  int Id = 0;
  std::wstring Label;
  bool Default = false;
  HWND Handle = nullptr;
};

struct Box {
  HWND Handle = nullptr;
  DWORD Pid = 0;
  std::wstring Caption;
  std::wstring Text;
  bool HasText = false;
  std::string Icon = "none";
  std::vector<Button> Buttons;
  std::string Watched = "null";
};

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string ButtonName(int id) {
  switch (id) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDABORT:
      return "abort";
    case IDRETRY:
      return "retry";
    case IDIGNORE:
      return "ignore";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    case IDTRYAGAIN:
      return "tryagain";
    case IDCONTINUE:
      return "continue";
    default:
      return "id" + std::to_string(id);
  }
}

// Pixels as 0x00RRGGBB, rows top down, from a device context area of the given size.
class Pixels {
 public:
  Pixels(int width, int height) : width_(width), height_(height) {
    screen_ = GetDC(nullptr);
    memory_ = CreateCompatibleDC(screen_);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ != nullptr) old_ = SelectObject(memory_, bitmap_);
  }
  ~Pixels() {
    if (bitmap_ != nullptr) {
      SelectObject(memory_, old_);
      DeleteObject(bitmap_);
    }
    DeleteDC(memory_);
    ReleaseDC(nullptr, screen_);
  }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;

  bool Valid() const { return bitmap_ != nullptr && bits_ != nullptr; }
  void FromScreen(int x, int y) { BitBlt(memory_, 0, 0, width_, height_, screen_, x, y, SRCCOPY); }
  void DrawIcon(HICON icon, COLORREF background) {
    HBRUSH brush = CreateSolidBrush(background);
    RECT all = {0, 0, width_, height_};
    FillRect(memory_, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory_, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  }
  std::vector<std::uint32_t> Get() const {
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits_);
    std::vector<std::uint32_t> out(p, p + width_ * height_);
    for (std::uint32_t& v : out) v &= 0x00FFFFFF;
    return out;
  }

 private:
  int width_, height_;
  HDC screen_ = nullptr;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 24 || d < -24) return false;
  }
  return true;
}

// Tells which standard icon a box shows. An icon handle of another process means nothing here, so the
// icon is read back from the screen and compared with each standard icon as this process draws it,
// over the pixels that icon covers (those that look the same on black and on white).
std::string IconOnScreen(HWND control) {
  RECT rect;
  if (!GetWindowRect(control, &rect)) return "unknown";
  const int size = GetSystemMetrics(SM_CXICON);
  if (rect.right - rect.left < size || rect.bottom - rect.top < size) return "unknown";
  struct Known {
    LPCSTR Id;
    const char* Name;
  };
  const Known known[] = {{IDI_HAND, "stop"},
                         {IDI_QUESTION, "question"},
                         {IDI_EXCLAMATION, "exclamation"},
                         {IDI_ASTERISK, "information"}};
  Pixels shown(size, size), on_black(size, size), on_white(size, size);
  if (!shown.Valid() || !on_black.Valid() || !on_white.Valid()) return "unknown";
  for (int attempt = 0; attempt < 20; ++attempt) {
    shown.FromScreen(rect.left, rect.top);
    const std::vector<std::uint32_t> screen = shown.Get();
    std::string best = "unknown";
    double best_score = 0.0;
    for (const Known& k : known) {
      HICON icon = LoadIconA(nullptr, k.Id);
      on_black.DrawIcon(icon, RGB(0, 0, 0));
      on_white.DrawIcon(icon, RGB(255, 255, 255));
      const std::vector<std::uint32_t> black = on_black.Get(), white = on_white.Get();
      int covered = 0, matching = 0;
      for (size_t i = 0; i < screen.size(); ++i) {
        if (black[i] != white[i]) continue;
        ++covered;
        matching += Near(black[i], screen[i]) ? 1 : 0;
      }
      const double score = covered > 0 ? static_cast<double>(matching) / covered : 0.0;
      if (score > best_score) {
        best_score = score;
        best = k.Name;
      }
    }
    if (best_score >= 0.9) return best;
    Sleep(50);
  }
  return "unknown";
}

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  Box& box = *reinterpret_cast<Box*>(param);
  const std::string cls = ClassName(child);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  const bool visible = IsWindowVisible(child) != FALSE;
  const int id = GetDlgCtrlID(child);
  if (lstrcmpiA(cls.c_str(), "Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ICON) {
      const auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      if (visible && icon != nullptr) box.Icon = IconOnScreen(child);
    } else if (id == 0xFFFF) {
      box.Text = WindowText(child);
      box.HasText = true;
    }
  } else if (lstrcmpiA(cls.c_str(), "Button") == 0 && visible) {
    Button button;
    button.Id = id;
    button.Label = WindowText(child);
    button.Default = (style & 0x0F) == BS_DEFPUSHBUTTON;
    button.Handle = child;
    box.Buttons.push_back(button);
  }
  return TRUE;
}

struct Scan {
  DWORD OwnPid = 0;
  const std::set<HWND>* Handled = nullptr;
  std::vector<HWND> Found;
};

BOOL CALLBACK FindBoxes(HWND window, LPARAM param) {
  Scan& scan = *reinterpret_cast<Scan*>(param);
  if (!IsWindowVisible(window) || ClassName(window) != "#32770") return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == scan.OwnPid || scan.Handled->count(window) != 0) return TRUE;
  scan.Found.push_back(window);
  return TRUE;
}

using helpers::JsonString;
using helpers::JsonWide;

std::string BoxJson(const Box& box, std::string_view answer, DWORD ms) {
  std::string line = "{\"kind\":\"box\",\"caption\":" + JsonWide(box.Caption);
  line += ",\"text\":";
  line += box.HasText ? JsonWide(box.Text) : std::string("null");
  line += ",\"icon\":" + JsonString(box.Icon) + ",\"buttons\":[";
  for (size_t i = 0; i < box.Buttons.size(); ++i) {
    if (i != 0) line += ',';
    line += JsonString(ButtonName(box.Buttons[i].Id));
  }
  line += "],\"labels\":[";
  for (size_t i = 0; i < box.Buttons.size(); ++i) {
    if (i != 0) line += ',';
    line += JsonWide(box.Buttons[i].Label);
  }
  line += "],\"answer\":" + JsonString(answer) + ",\"pid\":" + std::to_string(box.Pid) +
          ",\"ms\":" + std::to_string(ms) + ",\"watched_exists\":" + box.Watched + "}\n";
  return line;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void AppendLine(const std::wstring& path, const std::string& line) {
  const helpers::Handle file =
      helpers::Own(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  FlushFileBuffers(file.get());
}

std::string ReadText(const std::wstring& path) {
  const helpers::Handle file = helpers::Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got != 0)
    text.append(buffer, got);
  return text;
}

// Answers are separated by commas, blanks or line ends.
std::vector<std::string> SplitAnswers(std::string_view list) {
  std::vector<std::string> answers;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of(", \t\r\n", start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) answers.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return answers;
}

// The answers and numbers are ASCII.
std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring_view key = argv[i];
    const wchar_t* value = argv[i + 1];
    if (key == L"--log") {
      options.Log = value;
    } else if (key == L"--stop") {
      options.Stop = value;
    } else if (key == L"--answers") {
      options.Answers = SplitAnswers(Narrow(value));
    } else if (key == L"--answers-file") {
      options.Answers = SplitAnswers(ReadText(value));
    } else if (key == L"--watch") {
      options.Watch = value;
    } else if (key == L"--max-seconds") {
      options.MaxSeconds = static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
    } else if (key == L"--progress-press") {
      options.ProgressPress = Narrow(value);
    } else if (key == L"--progress-at") {
      options.ProgressAt = static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
    } else {
      return false;
    }
  }
  return (argc % 2) == 1 && !options.Log.empty() && !options.Stop.empty();
}

// "command:N" answers a box by the command N sent to it, whatever its buttons.
constexpr std::string_view kCommandAnswer = "command:";

const Button* ChooseButton(const Box& box, std::string_view wanted) {
  for (const Button& b : box.Buttons) {
    if (ButtonName(b.Id) == wanted) return &b;
  }
  for (const Button& b : box.Buttons) {
    if (b.Default) return &b;
  }
  return box.Buttons.empty() ? nullptr : &box.Buttons.front();
}

// What a progress window shows at one moment.
struct ProgressView {
  std::wstring Title;
  std::wstring Text;
  long Position = -1;
  long Range = -1;
  RECT Place = {};
  bool CancelEnabled = false;
  HWND Cancel = nullptr;

  bool operator==(const ProgressView& other) const {
    return Title == other.Title && Text == other.Text && Position == other.Position && Range == other.Range &&
           EqualRect(&Place, &other.Place) && CancelEnabled == other.CancelEnabled;
  }
};

// A control's answer, given up on when its thread does not take the message within a second.
LRESULT Ask(HWND window, UINT message, WPARAM wparam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wparam, 0, SMTO_ABORTIFHUNG, 1000, &result)) return -1;
  return static_cast<LRESULT>(result);
}

BOOL CALLBACK CollectProgressChild(HWND child, LPARAM param) {
  ProgressView& view = *reinterpret_cast<ProgressView*>(param);
  const std::string cls = ClassName(child);
  if (lstrcmpiA(cls.c_str(), "Static") == 0) {
    view.Text = WindowText(child);
  } else if (lstrcmpiA(cls.c_str(), PROGRESS_CLASSA) == 0) {
    view.Position = static_cast<long>(Ask(child, PBM_GETPOS, 0));
    view.Range = static_cast<long>(Ask(child, PBM_GETRANGE, FALSE));
  } else if (lstrcmpiA(cls.c_str(), "Button") == 0 && GetDlgCtrlID(child) == IDCANCEL) {
    view.Cancel = child;
    view.CancelEnabled = IsWindowEnabled(child) != FALSE;
  }
  return TRUE;
}

ProgressView ReadProgress(HWND window) {
  ProgressView view;
  view.Title = WindowText(window);
  GetWindowRect(window, &view.Place);
  EnumChildWindows(window, CollectProgressChild, reinterpret_cast<LPARAM>(&view));
  return view;
}

std::string ProgressJson(const char* kind, DWORD pid, DWORD ms, const ProgressView& view) {
  std::string line = std::string("{\"kind\":\"") + kind + "\",\"pid\":" + std::to_string(pid) +
                     ",\"ms\":" + std::to_string(ms);
  if (std::string_view(kind) == "progress" || std::string_view(kind) == "press") {
    line += ",\"title\":" + JsonWide(view.Title) + ",\"text\":" + JsonWide(view.Text) +
            ",\"position\":" + std::to_string(view.Position) + ",\"range\":" + std::to_string(view.Range) +
            ",\"rect\":[" + std::to_string(view.Place.left) + "," + std::to_string(view.Place.top) + "," +
            std::to_string(view.Place.right) + "," + std::to_string(view.Place.bottom) + "]" +
            ",\"cancel_enabled\":" + (view.CancelEnabled ? "true" : "false");
  }
  return line + "}\n";
}

// One progress window of another process, from its first sight until its process has ended.
struct Followed {
  HWND Window = nullptr;
  DWORD Pid = 0;
  helpers::Handle Process;
  ProgressView Last;
  bool Gone = false;
  bool Pressed = false;
  bool Ended = false;
};

BOOL CALLBACK FindProgressWindows(HWND window, LPARAM param) {
  auto& found = *reinterpret_cast<std::vector<HWND>*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() && IsWindowVisible(window) && ClassName(window) == "SfxProgress")
    found.push_back(window);
  return TRUE;
}

void Press(const std::string& how, const ProgressView& view, HWND window) {
  if (how == "cancel" && view.Cancel != nullptr) {
    PostMessageA(view.Cancel, BM_CLICK, 0, 0);
  } else if (how == "esc") {
    // To the control with the keyboard focus, as a key press would go.
    HWND target = view.Cancel != nullptr ? view.Cancel : window;
    PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
  } else if (how == "close") {
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

void FollowProgress(const Options& options, std::vector<Followed>& followed, DWORD start) {
  std::vector<HWND> found;
  EnumWindows(FindProgressWindows, reinterpret_cast<LPARAM>(&found));
  for (HWND window : found) {
    bool known = false;
    for (const Followed& f : followed) known = known || f.Window == window;
    if (known) continue;
    Followed f;
    f.Window = window;
    GetWindowThreadProcessId(window, &f.Pid);
    f.Process = helpers::Own(OpenProcess(SYNCHRONIZE, FALSE, f.Pid));
    followed.push_back(std::move(f));
  }
  for (Followed& f : followed) {
    const DWORD ms = GetTickCount() - start;
    if (!f.Gone) {
      if (!IsWindow(f.Window) || !IsWindowVisible(f.Window)) {
        f.Gone = true;
        AppendLine(options.Log, ProgressJson("gone", f.Pid, ms, f.Last));
      } else {
        const ProgressView view = ReadProgress(f.Window);
        // A bar that did not answer belongs to a window going away: no look at all.
        const bool answered = view.Position >= 0 && view.Range >= 0;
        if (answered && !(view == f.Last)) AppendLine(options.Log, ProgressJson("progress", f.Pid, ms, view));
        if (answered) f.Last = view;
        const bool reached = answered && view.Range > 0 && view.Position >= 0 &&
                             static_cast<long long>(view.Position) * 100 >=
                                 static_cast<long long>(view.Range) * options.ProgressAt;
        if (!options.ProgressPress.empty() && !f.Pressed && reached) {
          f.Pressed = true;
          AppendLine(options.Log, ProgressJson("press", f.Pid, GetTickCount() - start, view));
          Press(options.ProgressPress, view, f.Window);
        }
      }
    }
    if (!f.Ended && f.Process && WaitForSingleObject(f.Process.get(), 0) == WAIT_OBJECT_0) {
      f.Ended = true;
      AppendLine(options.Log, ProgressJson("ended", f.Pid, GetTickCount() - start, f.Last));
    }
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Options options;
  if (argv == nullptr || !ParseOptions(argc, argv, options)) {
    std::fprintf(
        stderr,
        "usage: boxwatch --log FILE --stop FILE [--answers a,b,... | --answers-file FILE] [--watch PATH] "
        "[--max-seconds N] [--progress-press cancel|esc|close --progress-at PERCENT]\n");
    return 2;
  }
  AppendLine(options.Log, "");

  std::set<HWND> handled;
  std::vector<Followed> followed;
  size_t next_answer = 0;
  const DWORD start = GetTickCount();
  while (!FileExists(options.Stop) && GetTickCount() - start < options.MaxSeconds * 1000) {
    FollowProgress(options, followed, start);
    for (auto it = handled.begin(); it != handled.end();) {
      it = IsWindow(*it) ? std::next(it) : handled.erase(it);
    }
    Scan scan;
    scan.OwnPid = GetCurrentProcessId();
    scan.Handled = &handled;
    EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&scan));
    for (HWND window : scan.Found) {
      // A box is made visible after its dialog procedure has set it up; a short pause lets the
      // last controls settle before they are read.
      Sleep(30);
      Box box;
      box.Handle = window;
      GetWindowThreadProcessId(window, &box.Pid);
      box.Caption = WindowText(window);
      EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&box));
      if (!options.Watch.empty()) box.Watched = FileExists(options.Watch) ? "true" : "false";
      const std::string wanted = next_answer < options.Answers.size() ? options.Answers[next_answer] : "ok";
      ++next_answer;
      handled.insert(window);
      if (wanted.rfind(kCommandAnswer, 0) == 0) {
        // Not a button: the box ends with whatever the command says, as a box that fails or is
        // ended by other means answers what no button of it would.
        AppendLine(options.Log, BoxJson(box, wanted, GetTickCount() - start));
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(std::atoi(wanted.c_str() + kCommandAnswer.size()), 0), 0);
        continue;
      }
      const Button* button = ChooseButton(box, wanted);
      const std::string answer = button != nullptr ? ButtonName(button->Id) : std::string("none");
      AppendLine(options.Log, BoxJson(box, answer, GetTickCount() - start));
      if (button != nullptr) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(button->Id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button->Handle));
      }
    }
    Sleep(followed.empty() ? 20 : 5);
  }
  // The stub may have ended just before the stop: its window's close and its end still count.
  FollowProgress(options, followed, start);
  for (Followed& f : followed) {
    if (!f.Ended && f.Process && WaitForSingleObject(f.Process.get(), 2000) == WAIT_OBJECT_0) {
      FollowProgress(options, followed, start);
    }
  }
  return 0;
}
