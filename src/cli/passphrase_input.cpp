#include "cli/passphrase_input.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qy::cli {

namespace {

volatile sig_atomic_t interrupted = 0;
void NoteInterrupt(int) { interrupted = 1; }

// Reads a line one byte at a time (a script's later lines stay unread for the next
// question); the line end (10, or 13 10) is not part of it.
bool ReadLine(int fd, seal::Passphrase& passphrase, std::string& problem) {
  passphrase.Clear();
  bool any = false;
  for (;;) {
    char byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR && !interrupted) continue;
    if (got < 0 && interrupted) {
      problem = "interrupted";
      passphrase.Clear();
      return false;
    }
    if (got < 0) {
      problem = std::string("cannot read the passphrase: ") + std::strerror(errno);
      passphrase.Clear();
      return false;
    }
    if (got == 0) {
      if (!any) {
        problem = "no passphrase given";
        return false;
      }
      break;
    }
    any = true;
    if (byte == '\n') break;
    if (!passphrase.Add(byte)) {
      problem = "the passphrase is longer than 1024 bytes";
      passphrase.Clear();
      return false;
    }
  }
  if (!passphrase.empty() && passphrase.View().back() == '\r') passphrase.TakeBack();
  if (passphrase.empty()) {
    problem = "the passphrase is empty";
    return false;
  }
  return true;
}

class DescriptorInput : public PassphraseInput {
 public:
  explicit DescriptorInput(int fd) : fd_(fd) {}
  bool Read(const std::string&, seal::Passphrase& passphrase, std::string& problem) override {
    return ReadLine(fd_, passphrase, problem);
  }
  void Tell(const std::string&) override {}
  bool Confirms() const override { return false; }

 private:
  int fd_;
};

class TerminalInput : public PassphraseInput {
 public:
  TerminalInput() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TerminalInput() override {
    if (fd_ >= 0) close(fd_);
  }
  bool Read(const std::string& prompt, seal::Passphrase& passphrase,
            std::string& problem) override {
    if (fd_ < 0) {
      problem = "no terminal to ask the passphrase on (--passphrase-fd gives it from a script)";
      return false;
    }
    // The echo goes off before the prompt shows, so that nothing typed after the
    // prompt is shown or dropped.
    termios before{};
    const bool terminal = tcgetattr(fd_, &before) == 0;
    if (terminal) {
      termios quiet = before;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    Write(prompt);
    // Ctrl-C (or an ending signal) while the echo is off ends the question, and the
    // terminal is put back before the program ends.
    struct sigaction note {
    }, old_int{}, old_term{}, old_hup{};
    note.sa_handler = NoteInterrupt;  // no SA_RESTART: the read returns
    interrupted = 0;
    sigaction(SIGINT, &note, &old_int);
    sigaction(SIGTERM, &note, &old_term);
    sigaction(SIGHUP, &note, &old_hup);
    const bool read = ReadLine(fd_, passphrase, problem);
    if (terminal) tcsetattr(fd_, TCSANOW, &before);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    if (interrupted) Write("\n");
    return read;
  }
  void Tell(const std::string& line) override {
    if (fd_ >= 0) Write(line + "\n");
  }
  bool Confirms() const override { return true; }

 private:
  void Write(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      const ssize_t put = write(fd_, text.data() + at, text.size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      at += static_cast<size_t>(put);
    }
  }
  int fd_;
};

}  // namespace

std::unique_ptr<PassphraseInput> MakePassphraseInput(std::optional<int> fd) {
  if (fd) return std::make_unique<DescriptorInput>(*fd);
  return std::make_unique<TerminalInput>();
}

}  // namespace qy::cli
