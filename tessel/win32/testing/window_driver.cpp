// window_driver: drives the windows of a running tessel.exe as a user would, from a process of
// its own on the same desktop, and says what it found.
//
//   window_driver.exe              the download's windows, below
//   window_driver.exe open NAME    the file-open dialog of a tessel.exe started without a file:
//                                  NAME typed and accepted, then the download's end awaited
//   window_driver.exe cancel       the same dialog cancelled
//   window_driver.exe downloading  waits for the download's caption only
//   window_driver.exe end-session  the session's end during the download: WM_QUERYENDSESSION
//                                  must be answered yes, and the program must end by itself
// Both dialog ways check the dialog's title, its filter and the hidden read-only box first,
// print the log window's text at the end and close the main window.
//
// Without arguments it waits for the main window's "Downloading (ESC to abort)", checks both
// windows' borders and sizes (in twips through the screen's logical DPI), asks the main window to
// close (it must stay), presses Esc (the download must end "Download aborted"), prints the log
// window's text on standard output, opens the log's popup menu with a double-click and chooses
// "Erase" from the keyboard (the log must empty), and closes the main window (it must go). Each
// wait is bounded, and ends at once when the window it reads from is gone. Exit status 0 when all
// held; 1 with a line on standard error for the first fault.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kBoundMs = 60000;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "window_driver: %s\n", why.c_str());
  std::exit(1);
}

// A window a wait reads from or acts on, and what to call it when it is gone.
struct Watched {
  HWND window;
  const char* name;
};

// Polls `found` every 50 ms until it holds; fails saying `what` after the bound, or at once when
// the watched window is gone, since then the wait could only use up the bound.
template <typename Found>
void WaitFor(const char* what, Watched watched, Found found) {
  for (DWORD waited = 0; !found(); waited += 50) {
    if (watched.window && !IsWindow(watched.window)) {
      Fail(std::string("waiting for ") + what + ": " + watched.name + " is gone");
    }
    if (waited > kBoundMs) Fail(std::string("timed out waiting for ") + what);
    Sleep(50);
  }
}

template <typename Found>
void WaitFor(const char* what, Found found) {
  WaitFor(what, Watched{nullptr, nullptr}, found);
}

// A window's text. GetWindowText gives only a caption across processes; WM_GETTEXT gives a
// text box's contents too.
std::string Text(HWND window) {
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kBoundMs, &length);
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, kBoundMs, &copied);
  text.resize(copied);
  return text;
}

SIZE Twips(SIZE pixels) {
  HDC screen = GetDC(nullptr);
  const SIZE twips{MulDiv(pixels.cx, 1440, GetDeviceCaps(screen, LOGPIXELSX)),
                   MulDiv(pixels.cy, 1440, GetDeviceCaps(screen, LOGPIXELSY))};
  ReleaseDC(nullptr, screen);
  return twips;
}

SIZE ClientSize(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

SIZE OuterSize(HWND window) {
  RECT outer;
  GetWindowRect(window, &outer);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

// Equal up to one pixel's rounding (15 twips at 96 DPI).
void ExpectTwips(const char* what, SIZE twips, SIZE expected) {
  if (std::labs(twips.cx - expected.cx) > 15 || std::labs(twips.cy - expected.cy) > 15) {
    Fail(std::string(what) + " is " + std::to_string(twips.cx) + " x " + std::to_string(twips.cy) +
         " twips, not " + std::to_string(expected.cx) + " x " + std::to_string(expected.cy));
  }
}

void ExpectStyle(const char* what, HWND window, LONG_PTR set, LONG_PTR clear, int index) {
  const LONG_PTR style = GetWindowLongPtrW(window, index);
  if ((style & set) != set || (style & clear) != 0) {
    Fail(std::string(what) + " has the style bits " + std::to_string(style));
  }
}

void Key(WORD key) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

HWND Child(HWND parent, const wchar_t* class_name) {
  HWND child = FindWindowExW(parent, nullptr, class_name, nullptr);
  if (!child) Fail("no child window of the class given");
  return child;
}

constexpr wchar_t kDialogTitle[] = L"Download HEX File To Device";
constexpr int kFileTypes = 0x470;    // cmb1: the filter's choices
constexpr int kReadOnlyBox = 0x410;  // chx1

// Types `text` as keystrokes into whatever has the keyboard focus.
void Type(const std::string& text) {
  for (const char c : text) {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wScan = input[1].ki.wScan = static_cast<WORD>(static_cast<unsigned char>(c));
    input[0].ki.dwFlags = KEYEVENTF_UNICODE;
    input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
  }
}

// A combo box's item, in ASCII. Read in the W form: across processes Wine hands the A form's
// text over in UTF-16.
std::string ComboItem(HWND combo, int index) {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, index, 0, SMTO_ABORTIFHUNG, kBoundMs, &length);
  std::wstring text(length + 1, L'\0');
  SendMessageTimeoutW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, kBoundMs, &length);
  return std::string(text.begin(), text.begin() + std::min<size_t>(length, text.size()));
}

// The program's two windows, found by their classes: the main window's caption changes with the
// run, and a caption alone could be another window's.
HWND MainWindow() {
  HWND main_window = nullptr;
  WaitFor("the main window", [&] {
    main_window = FindWindowW(L"F_Feedback", nullptr);
    return main_window != nullptr;
  });
  return main_window;
}

HWND LogWindow() {
  HWND log_window = FindWindowW(L"F_DebugWindow", L"Status Output");
  if (!log_window) Fail("no log window");
  return log_window;
}

// A top-level window's caption; across processes GetWindowText reads it without waiting on a
// busy program.
std::wstring Caption(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  return text;
}

// The main window once its caption is `caption`.
HWND MainWindowCaptioned(const char* what, const wchar_t* caption) {
  HWND main_window = MainWindow();
  WaitFor(what, {main_window, "the main window"}, [&] { return Caption(main_window) == caption; });
  return main_window;
}

constexpr char kCloseRefusal[] = "The window stays open while the download runs";

// Closes the main window with its close box; the program must then end. It refuses a close
// until its run has ended, and after a cancelled dialog the run's last log line is the only sign
// of that end, shown a moment before it: a close that comes between is refused with the notice
// in `box`. While the notice is there the close is asked again, as a user would ask, until it is
// taken.
void CloseMainWindow(HWND main_window, HWND box) {
  PostMessageW(main_window, WM_SYSCOMMAND, SC_CLOSE, 0);
  for (DWORD waited = 50; IsWindow(main_window); waited += 50) {
    Sleep(50);
    if (waited % 250 != 0) continue;
    const bool refused = Text(box).find(kCloseRefusal) != std::string::npos;
    if (waited > kBoundMs) {
      Fail(refused ? "the main window refused every close; the log:\n" + Text(box)
                   : std::string("timed out waiting for the main window to close"));
    }
    if (refused) PostMessageW(main_window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

// The file-open dialog, once it is shown with the core's title, filter and flags, in front.
HWND OpenDialog() {
  HWND main_window = MainWindow();
  HWND dialog = nullptr;
  WaitFor("the file-open dialog", {main_window, "the main window"}, [&] {
    dialog = FindWindowW(L"#32770", kDialogTitle);
    return dialog != nullptr && IsWindowVisible(dialog);
  });
  HWND types = GetDlgItem(dialog, kFileTypes);
  if (!types) Fail("the dialog has no file types");
  if (ComboItem(types, 0) != "INHEX32 Files (*.HEX)" || ComboItem(types, 1) != "All Files (*.*)") {
    Fail("the dialog's file types are \"" + ComboItem(types, 0) + "\", \"" + ComboItem(types, 1) +
         "\"");
  }
  HWND read_only = GetDlgItem(dialog, kReadOnlyBox);
  if (read_only && IsWindowVisible(read_only)) Fail("the dialog shows its read-only box");
  SetForegroundWindow(dialog);
  WaitFor("the dialog in front", {dialog, "the dialog"},
          [&] { return GetForegroundWindow() == dialog; });
  return dialog;
}

// After the dialog: once the log has `last_line` and the main window's caption is `caption`,
// the log printed and the main window closed.
int EndWith(const char* last_line, const wchar_t* caption) {
  HWND box = Child(LogWindow(), L"Edit");
  WaitFor(last_line, {box, "the log window"},
          [&] { return Text(box).find(last_line) != std::string::npos; });
  // The caption comes after the log's last line.
  HWND main_window = MainWindowCaptioned("the main window's last caption", caption);
  std::fputs(Text(box).c_str(), stdout);
  std::fflush(stdout);
  CloseMainWindow(main_window, box);
  return 0;
}

int AcceptFile(const std::string& name) {
  HWND dialog = OpenDialog();
  Type(name);
  Key(VK_RETURN);
  WaitFor("the dialog to close", [&] { return !IsWindow(dialog); });
  return EndWith("Communications closed...", L"Download complete");
}

int CancelDialog() {
  HWND dialog = OpenDialog();
  PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  WaitFor("the dialog to close", [&] { return !IsWindow(dialog); });
  // Nothing was downloaded: the caption stays the loaded window's.
  return EndWith("No HEX file selected...", L"Tessel");
}

HWND DownloadingWindow() {
  return MainWindowCaptioned("the download's caption", L"Downloading (ESC to abort)");
}

int EndSession() {
  HWND main_window = DownloadingWindow();
  DWORD_PTR answer = FALSE;
  if (!SendMessageTimeoutW(main_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                           kBoundMs, &answer)) {
    Fail("WM_QUERYENDSESSION was not answered");
  }
  if (answer != TRUE) Fail("the session's end was refused");
  WaitFor("the program to end", [&] { return !IsWindow(main_window); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // the log's CR LF as it is, not CR CR LF
  if (argc == 3 && std::string(argv[1]) == "open") return AcceptFile(argv[2]);
  if (argc == 2 && std::string(argv[1]) == "cancel") return CancelDialog();
  if (argc == 2 && std::string(argv[1]) == "downloading") return DownloadingWindow() ? 0 : 1;
  if (argc == 2 && std::string(argv[1]) == "end-session") return EndSession();
  if (argc != 1) Fail("usage: [open NAME | cancel | downloading | end-session]");
  HWND main_window = DownloadingWindow();
  HWND log_window = LogWindow();
  if (!IsWindowVisible(log_window)) Fail("no log window shown");

  // A single fixed border with a close box only; the log a sizable tool window.
  ExpectStyle("the main window", main_window, WS_CAPTION | WS_SYSMENU,
              WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, GWL_STYLE);
  ExpectTwips("the main window's client area", Twips(ClientSize(main_window)), {4470, 375});
  HWND bar = Child(main_window, L"msctls_progress32");
  ExpectTwips("ProgressBar1", Twips(OuterSize(bar)), {4455, 375});
  ExpectStyle("the log window", log_window, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
              WS_MINIMIZEBOX | WS_MAXIMIZEBOX, GWL_STYLE);
  ExpectStyle("the log window", log_window, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW, GWL_EXSTYLE);
  ExpectTwips("the log window's client area", Twips(ClientSize(log_window)), {7200, 2805});
  HWND box = Child(log_window, L"Edit");
  ExpectStyle("the log's text box", box, ES_MULTILINE | ES_READONLY | WS_HSCROLL | WS_VSCROLL, 0,
              GWL_STYLE);
  const SIZE outer = Twips(OuterSize(log_window));
  ExpectTwips("the log's text box", Twips(OuterSize(box)), {outer.cx - 120, outer.cy - 350});

  // The close box during the download: refused, the window stays.
  PostMessageW(main_window, WM_SYSCOMMAND, SC_CLOSE, 0);
  WaitFor("the refusal's notice", {box, "the log window"},
          [&] { return Text(box).find(kCloseRefusal) != std::string::npos; });
  if (!IsWindow(main_window)) Fail("the main window closed during the download");

  // Esc, typed into the main window.
  SetForegroundWindow(main_window);
  WaitFor("the main window in front", {main_window, "the main window"},
          [&] { return GetForegroundWindow() == main_window; });
  Key(VK_ESCAPE);
  WaitFor("\"Download aborted\"", {main_window, "the main window"},
          [&] { return Caption(main_window) == L"Download aborted"; });
  WaitFor("the summary line", {box, "the log window"},
          [&] { return Text(box).find("Stopped after ") != std::string::npos; });
  std::fputs(Text(box).c_str(), stdout);
  std::fflush(stdout);

  // A double-click on the log pops its menu up; "Erase" is its second item.
  SetForegroundWindow(log_window);
  RECT at;
  GetWindowRect(box, &at);
  SetCursorPos(at.left + 40, at.top + 20);
  PostMessageW(box, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 20));
  WaitFor("the popup menu", {box, "the log window"}, [] {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu);
  });
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN);
  WaitFor("the log erased", {box, "the log window"}, [&] { return Text(box).empty(); });

  // After the download the close box closes the main window, and the program ends.
  CloseMainWindow(main_window, box);
  return 0;
}
