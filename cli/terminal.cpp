#include "cli/terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

constexpr int kDefaultColumns = 80;

}  // namespace

#ifdef _WIN32

bool ErrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

int ErrTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return kDefaultColumns;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : kDefaultColumns;
}

void FillClosedStandardDescriptors() {
  // The C runtime gives a program without a console invalid handles that fail every write already.
}

#else

bool ErrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int ErrTerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

void FillClosedStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
    // open() takes the lowest free number, which is the closed one.
    const int filled = open("/dev/null", O_RDONLY);
    if (filled != descriptor && filled >= 0) close(filled);
  }
}

#endif

}  // namespace cli
