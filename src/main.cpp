// Wires the real machine under the diary: the process's terminal, the system clock
// and the file system of the current directory. Every way out closes the channels
// and hands the terminal back.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/diary.h"
#include "console/failure.h"
#include "console/files.h"
#include "platform/posix_file_system.h"
#include "platform/system_clock.h"
#include "platform/tty_terminal.h"
#include "shell/shell.h"

namespace {

void CloseChannels(qy::Files& files) {
  try {
    files.CloseAll();
  } catch (const qy::Failure& failure) {
    std::fprintf(stderr, "quillory: %s\n", failure.Text().c_str());
  }
}

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<qy::TtyTerminal> terminal = qy::TtyTerminal::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "quillory: %s\n", error.c_str());
    return 1;
  }
  qy::SystemClock clock;
  qy::PosixFileSystem file_system;
  qy::Files files(file_system);
  qy::Console console(*terminal, clock);
  qy::Diary diary(console, files);

  int status = 0;
  try {
    try {
      qy::RunDiary(diary);
    } catch (const qy::Failure& failure) {
      status = qy::FatalFailure(diary, failure);
    }
    terminal->Present(console.screen());  // the last screen stays as the program left it
  } catch (const qy::TerminalGone&) {
    status = 1;
  } catch (const qy::ProgramEnd& end) {
    status = end.exit_status;
    try {
      terminal->Present(console.screen());
    } catch (const qy::TerminalGone&) {
    }
  } catch (const std::exception& unexpected) {
    CloseChannels(files);
    terminal->Restore();
    std::fprintf(stderr, "quillory: %s\n", unexpected.what());
    return 1;
  }
  CloseChannels(files);
  terminal->Restore();
  return status;
}
