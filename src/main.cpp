// Wires the real machine under the diary: the process's terminal, the system clock,
// the file system of the diary's directory (-C, else QUILLORY_DIR, else the current
// one) and the rescue file's places.
// Every way out closes the channels and hands the terminal back; typed bytes that
// still cannot be stored then go to a rescue file, told on the standard error once the
// terminal is handed back (a terminal that hung up may still have one to show it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/diary_conversion.h"
#include "cli/text_output.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/rescue.h"
#include "platform/posix_file_system.h"
#include "platform/rescue_file.h"
#include "platform/system_clock.h"
#include "platform/tty_terminal.h"
#include "screens/diary.h"
#include "seal/key_file.h"
#include "seal/sealed_file_system.h"
#include "seal/sealed_rescue.h"
#include "seal/secret.h"
#include "seal/sodium.h"
#include "shell/shell.h"

// An exception that nothing catches ends the program at once (std::abort), without
// the C++ runtime's verbose handler: that handler's name demangler is some 50 KB of
// code that would lie among what every start runs. main catches every exception the
// program throws, so the handler only ever met a fault.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

// Closes every channel. Channel 1 can hold typed bytes only while an entry is open (the
// index's own writes never wait for the terminal, and a failed one is taken back), so
// bytes it still holds when closing fails are the entry's: they go to the rescue file.
void CloseChannels(qy::Diary& diary, std::vector<std::string>& notes) {
  qy::Files& files = diary.files;
  try {
    files.CloseAll();
  } catch (const qy::Failure& failure) {
    notes.push_back(failure.Text());
  }
  const qy::Unstored unstored =
      qy::RescueUnwritten(files, qy::kDiaryChannel, diary.rescue, diary.entry_date);
  if (unstored.bytes == 0) return;
  const std::string count = qy::TypedBytes(unstored.bytes) + " of " + diary.entry_date;
  if (unstored.rescue.saved) {
    notes.push_back(count + " could not be stored in the entry; saved in " + unstored.rescue.path);
  } else {
    notes.push_back(count + " could not be saved: " +
                    (unstored.rescue_tried ? unstored.rescue.reason : "no rescue file"));
  }
}

// -C DIR: the diary, or the command, works in DIR. A DIR that is missing or not a
// directory is told in one line, before the terminal is touched.
bool EnterDirectory(const std::string& directory) {
  struct stat status;
  int error = 0;
  if (stat(directory.c_str(), &status) != 0) {
    error = errno;
  } else if (!S_ISDIR(status.st_mode)) {
    error = ENOTDIR;
  } else if (chdir(directory.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) return true;
  std::fprintf(stderr, "quillory: %s: %s\n", qy::cli::SafeText(directory).c_str(),
               std::strerror(error));
  return false;
}

// --help and --version: the text on standard output; a text that cannot be written
// (a full disk) is told as the commands tell it, and the status is 1.
int Show(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fprintf(stderr, "quillory: write error: %s\n", std::strerror(error));
  return 1;
}

// Whether the screens can open the diary in the current directory: no conversion under
// way (one that left nothing sealed is taken back here). Told when they cannot; the key
// file's bytes go to `key_file` when the diary is encrypted.
bool OpenableDiary(std::string& key_file) {
  qy::PosixFileSystem fs;
  qy::cli::DiaryState state = qy::cli::ReadDiaryState(fs);
  // A conversion cut off with no key file left nothing sealed (an encrypt before its key
  // file, a decrypt after its last entry): its journal goes, and the diary is plain.
  if (state.problem.empty() && !state.encrypted && (state.cut_off || state.journal_torn)) {
    state.problem = qy::cli::DropJournal(fs);
    state.cut_off.reset();
  }
  if (state.problem.empty() && !state.cut_off) {
    key_file = std::move(state.key_file);
    if (!state.encrypted || !key_file.empty()) return true;
    state.problem = "the key file qykey.dat is empty";
  }
  if (!state.problem.empty()) {
    std::fprintf(stderr, "quillory: %s\n", state.problem.c_str());
  } else if (state.cut_off) {
    std::fprintf(stderr,
                 "quillory: a conversion of this diary was cut off; 'quillory %s' finishes it\n",
                 *state.cut_off == qy::cli::Conversion::Encrypt ? "encrypt" : "decrypt");
  }
  return false;
}

// The key of an encrypted diary, opened with the passphrase the screen has typed into
// guarded memory (the typed code page 437 bytes as UTF-8, as the commands read it from
// the terminal).
class KeyFileLock : public qy::DiaryLock {
 public:
  KeyFileLock(std::string_view key_file, qy::seal::Secret& key) : key_file_(key_file), key_(key) {}
  bool Add(unsigned char code) override {
    const std::string bytes = qy::Utf8Of(code);
    if (passphrase_.size() + bytes.size() > qy::seal::Passphrase::kMaxPassphrase) return false;
    for (char byte : bytes) passphrase_.Add(byte);
    lengths_.push_back(static_cast<unsigned char>(bytes.size()));
    return true;
  }
  bool TakeBack() override {
    if (lengths_.empty()) return false;
    for (unsigned char i = 0; i < lengths_.back(); ++i) passphrase_.TakeBack();
    lengths_.pop_back();
    return true;
  }
  size_t Typed() const override { return lengths_.size(); }
  Opening Open(std::string& why) override {
    const qy::seal::KeyFileOpening opening =
        qy::seal::OpenKeyFile(key_file_, passphrase_.View(), key_);
    passphrase_.Clear();
    lengths_.clear();
    if (opening == qy::seal::KeyFileOpening::Opened) return Opening::Opened;
    if (opening == qy::seal::KeyFileOpening::WrongPassphrase) return Opening::Wrong;
    why = qy::seal::KeyFileProblem(opening);
    return Opening::Refused;
  }

 private:
  std::string_view key_file_;
  qy::seal::Secret& key_;
  qy::seal::Passphrase passphrase_;
  std::vector<unsigned char> lengths_;  // the bytes of each typed character
};

void Tell(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "quillory: %s\n", note.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  const qy::cli::CommandLine command_line = qy::cli::ParseCommandLine(argc, argv);
  switch (command_line.action) {
    case qy::cli::Action::kHelp:
      return Show(qy::cli::UsageText());
    case qy::cli::Action::kVersion:
      return Show(qy::cli::VersionText());
    case qy::cli::Action::kUsageError:
      std::fprintf(stderr, "%s\n", qy::cli::SafeText(command_line.error).c_str());
      return qy::cli::kUsageStatus;
    case qy::cli::Action::kCommand:
    case qy::cli::Action::kDiary:
      break;
  }
  // A command finds a file it is given from where the program was started.
  const int caller_dir = command_line.action == qy::cli::Action::kCommand
                             ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
  // Without -C, QUILLORY_DIR names the diary's directory; without both, the current one.
  const char* from_environment = std::getenv("QUILLORY_DIR");
  if (command_line.directory) {
    if (!EnterDirectory(*command_line.directory)) return 1;
  } else if (from_environment != nullptr && *from_environment != '\0') {
    if (!EnterDirectory(from_environment)) return 1;
  }
  if (command_line.action == qy::cli::Action::kCommand) {
    return qy::cli::RunDiaryCommand(command_line.arguments, caller_dir >= 0 ? caller_dir : AT_FDCWD,
                                    command_line.passphrase_fd);
  }

  std::string key_file;
  if (!OpenableDiary(key_file)) return 1;
  const bool encrypted = !key_file.empty();
  if (encrypted && !qy::seal::StartSodium()) {
    std::fprintf(stderr, "quillory: the diary is encrypted, and %s\n", qy::seal::SodiumProblem());
    return 1;
  }
  if (encrypted && !qy::seal::KeepSecretsOutOfCoreDumps()) {
    std::fprintf(stderr, "quillory: the keys of an encrypted diary cannot be kept safe here\n");
    return 1;
  }

  std::string error;
  std::unique_ptr<qy::TtyTerminal> terminal = qy::TtyTerminal::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "quillory: %s\n", error.c_str());
    return 1;
  }
  qy::SystemClock clock;
  qy::PosixFileSystem file_system;
  // An encrypted diary: the screens work on the entries' text, sealed on the way to the
  // files (and to the rescue file) with the key the passphrase screen opens.
  qy::seal::Secret key;
  std::optional<qy::seal::SealedFileSystem> sealed;
  if (encrypted) sealed.emplace(file_system, key);
  qy::Files files(sealed ? static_cast<qy::FileSystem&>(*sealed) : file_system);
  qy::Console console(*terminal, clock);
  qy::Diary diary(console, files);
  qy::UserRescue rescue;
  qy::seal::SealedRescue sealed_rescue(rescue, key);
  diary.rescue = encrypted ? static_cast<qy::Rescue*>(&sealed_rescue) : &rescue;
  // The lock's passphrase buffer is guarded memory, which starts libsodium: made only
  // for an encrypted diary, so that a plain one never starts it.
  std::optional<KeyFileLock> lock;
  if (encrypted) {
    diary.lock = &lock.emplace(key_file, key);
    diary.entry_damaged = [&sealed](std::string_view date) { return sealed->DamagedEntry(date); };
  }

  int status = 0;
  std::vector<std::string> notes;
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
    CloseChannels(diary, notes);
    terminal->Restore();
    notes.push_back(unexpected.what());
    Tell(notes);
    return 1;
  }
  // The signal handlers stay until the terminal is handed back, so a second hang-up or
  // terminate signal cannot cut the closing short.
  CloseChannels(diary, notes);
  terminal->Restore();
  Tell(notes);
  return status;
}
