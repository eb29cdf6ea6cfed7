#include "platform/windows/win_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/command_words.h"
#include "platform/windows/wide_text.h"

namespace zqtool::win {

namespace {

UINT g_console_cp = 0;
DWORD g_error_mode = 0;
bool g_error_mode_changed = false;
void (*g_on_interrupt)() = nullptr;

void restore_console() {
  if (g_console_cp != 0) ::SetConsoleOutputCP(g_console_cp);
  if (g_error_mode_changed) ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), g_error_mode);
}

BOOL WINAPI console_handler(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (g_on_interrupt != nullptr) g_on_interrupt();
    restore_console();
    // Ended as the default handler ends a process, with its status. Not by
    // TerminateProcess: under wine the process may then be gone before its
    // handles are, and with them the temporaries just removed, whose names
    // stay until their last handle closes.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  return FALSE;
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

std::vector<std::string> utf8_arguments() {
  // Split here, not by the C runtime, which may expand "*" and "?" against
  // the current directory before main, and reads the line in the ANSI code
  // page.
  const wchar_t* line = ::GetCommandLineW();
  return command_words(narrow(line, wcslen(line)));
}

void binary_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void utf8_console() {
  if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return;
  const UINT cp = ::GetConsoleOutputCP();
  if (cp != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) g_console_cp = cp;
  // The progress bar redraws its line with "\r" and clears it with "ESC [K",
  // which a console takes as a sequence only when asked to.
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    g_error_mode = mode;
    g_error_mode_changed = true;
  }
  std::atexit(restore_console);
}

void on_console_interrupt(void (*on_interrupt)()) {
  g_on_interrupt = on_interrupt;
  ::SetConsoleCtrlHandler(console_handler, TRUE);
}

}  // namespace zqtool::win
