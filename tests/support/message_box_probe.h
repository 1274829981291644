// For the Windows build under a display (xvfb-run): a hook on the calling
// thread that reads each message box as its dialog starts (caption and
// text) and closes it with OK, so a test can show boxes without anyone
// clicking them.  Without a display Wine's MessageBoxW fails at once.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessel::test {

// Whether boxes can be shown: on the host never (its boxes are journal
// lines), under Wine when a display is named.
inline bool displayAvailable() {
#ifdef _WIN32
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
#else
  return false;
#endif
}

inline constexpr char kNoDisplay[] =
    "no display: Wine's MessageBoxW fails at once (run under xvfb-run to show boxes)";

#ifdef _WIN32
class MessageBoxProbe {
 public:
  struct Box {
    std::wstring caption;
    std::wstring text;
  };

  MessageBoxProbe() {
    current() = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, &MessageBoxProbe::onMessage, nullptr,
                              GetCurrentThreadId());
  }
  MessageBoxProbe(const MessageBoxProbe&) = delete;
  MessageBoxProbe& operator=(const MessageBoxProbe&) = delete;
  ~MessageBoxProbe() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    current() = nullptr;
  }

  const std::vector<Box>& boxes() const noexcept { return boxes_; }

 private:
  static MessageBoxProbe*& current() {
    static thread_local MessageBoxProbe* probe = nullptr;
    return probe;
  }

  static std::wstring windowText(HWND window) {
    wchar_t buffer[2048] = {};
    const int length = GetWindowTextW(window, buffer, 2048);
    return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  }

  static BOOL CALLBACK onChild(HWND child, LPARAM found) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") != 0) return TRUE;
    std::wstring text = windowText(child);
    if (text.empty()) return TRUE;
    *reinterpret_cast<std::wstring*>(found) = text;
    return FALSE;
  }

  static LRESULT CALLBACK onMessage(int code, WPARAM wParam, LPARAM lParam) {
    MessageBoxProbe* probe = current();
    if (code == HC_ACTION && probe != nullptr) {
      const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
      if (message->message == WM_INITDIALOG) {
        Box box;
        box.caption = windowText(message->hwnd);
        EnumChildWindows(message->hwnd, &MessageBoxProbe::onChild,
                         reinterpret_cast<LPARAM>(&box.text));
        probe->boxes_.push_back(box);
        PostMessageW(message->hwnd, WM_COMMAND, IDOK, 0);
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  HHOOK hook_ = nullptr;
  std::vector<Box> boxes_;
};
#endif

}  // namespace tessel::test
