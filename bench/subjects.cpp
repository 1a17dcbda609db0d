/*
 * Describes the programs to measure as Subject values whose callbacks run later against a live
 * PtyChild. Where a step sends several keys, each is held back until the screen that expects it
 * shows, and a failed send or wait makes the step false. The encrypted diary starts from the plain
 * one and replaces how it is entered and read back. Its prepare copies a key file, so MakeKeyFile
 * must have made that file before.
 */
#include "subjects.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qy::bench {

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty element of PATH means the current directory: with /usr/bin::/bin the second try for
    // vim is ./vim.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string TodayEntryDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Eight characters and the end byte fit in the 16: 5 March 1993 in local time gives 03-05-93.
  char date[16];
  strftime(date, sizeof date, "%m-%d-%y", &local);
  return date;
}

namespace {

bool ShowsReady(PtyChild& child, int timeout_ms) {
  return child.WaitFor([&] { return child.RowHas(1, "ready"); }, timeout_ms);
}

bool Nothing(PtyChild&, int) { return true; }

}  // namespace

bool DiaryToTyping(PtyChild& child, int timeout_ms) {
  // The key that ends the title screen is the menu's first key.
  return MenuToTyping(child, timeout_ms);
}

// Each wait is given the whole timeout_ms, not what is left of it, so the steps together may take
// longer than that.
bool MenuToTyping(PtyChild& child, int timeout_ms) {
  if (!child.Send("w")) return false;
  if (!child.WaitForText(13, 31, kDatePrompt, timeout_ms)) return false;
  if (!child.Send("y")) return false;
  if (!child.WaitForText(22, 23, kTypingLine, timeout_ms)) return false;
  child.Settle(50, timeout_ms);
  return true;
}

Subject FloorSubject(const std::string& path) {
  return {"raw echo: read, write", Subject::Kind::Floor, {path}, ShowsReady, Nothing};
}

Subject PollingFloorSubject(const std::string& path) {
  return {"raw echo: poll, read, empty poll, write",
          Subject::Kind::Floor,
          {path, "--poll"},
          ShowsReady,
          Nothing};
}

Subject CursesSubject(const std::string& path) {
  return {"ncurses get_wch/add_wch/refresh", Subject::Kind::Curses, {path}, ShowsReady, Nothing};
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

Subject DiarySubject(const std::string& path) {
  Subject diary{"quillory", Subject::Kind::Diary, {path}, nullptr, DiaryToTyping};
  // The title is one refresh; its last rows are the version's block letters.
  diary.started = [](PtyChild& child, int timeout_ms) {
    return child.WaitFor([&] { return child.RowHas(21, "──┴──") && child.RowHas(6, "♥♥♥♥♥"); },
                         timeout_ms);
  };
  // The date is taken when this is called, not when the subject is built, so the visit and the
  // reading back must fall on the same day.
  diary.entry_text = [](const std::string& dir) { return ReadFile(dir + "/" + TodayEntryDate()); };
  return diary;
}

int RunWithPassphrase(const std::string& diary, const std::string& dir,
                      const std::vector<std::string>& arguments,
                      const std::string& passphrase_file) {
  std::vector<std::string> argv = {diary, "--passphrase-fd=3", "-C", dir};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers lead into argv's own strings, so argv must not change from here until the exec.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int pass = open(passphrase_file.c_str(), O_RDONLY);
    const int none = open("/dev/null", O_RDWR);
    // 126 means that the passphrase file or /dev/null did not open, 127 that the exec failed; the
    // caller gets both as ordinary exit statuses, and -1 for a failed fork or waitpid. _exit keeps
    // the child from flushing output buffers copied from the parent.
    if (pass < 0 || none < 0) _exit(126);
    dup2(pass, 3);
    for (int fd = 0; fd < 3; ++fd) dup2(none, fd);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string MakeKeyFile(const std::string& diary, const std::string& dir,
                        const std::string& passphrase_file, std::string& error) {
  const int status = RunWithPassphrase(diary, dir, {"encrypt"}, passphrase_file);
  const std::string key_file = dir + "/qykey.dat";
  // The key file is looked for as well, so an error naming status 0 means the run ended well but
  // left no key file.
  if (status != 0 || !std::filesystem::exists(key_file)) {
    error = "encrypt ended with status " + std::to_string(status);
    return "";
  }
  return key_file;
}

Subject EncryptedDiarySubject(const std::string& path, const std::string& key_file,
                              const std::string& passphrase_file) {
  Subject diary = DiarySubject(path);
  diary.name = kEncryptedName;
  diary.prepare = [key_file](const std::string& dir) {
    std::error_code failed;
    // Without options copy_file fails when the target exists, so the directory must not hold a key
    // file yet. The error_code turns a failure into false instead of an exception.
    std::filesystem::copy_file(key_file, dir + "/qykey.dat", failed);
    return !failed;
  };
  // The key that ends the title is no part of the passphrase; the passphrase screen
  // comes, the passphrase is typed on the pty and Enter tries it; the key's derivation
  // runs before the menu shows.
  std::string passphrase = ReadFile(passphrase_file);
  // Line ends are cut off because Enter is sent on its own: a file holding abc, CR and LF is typed
  // as abc and one CR.
  while (!passphrase.empty() && (passphrase.back() == '\n' || passphrase.back() == '\r'))
    passphrase.pop_back();
  diary.to_typing = [passphrase](PtyChild& child, int timeout_ms) {
    if (!child.Send(" ") || !child.WaitForText(12, 20, "Passphrase ? ", timeout_ms)) return false;
    if (!child.Send(passphrase + "\r")) return false;
    if (!child.WaitForText(16, 25, kMenuPrompt, timeout_ms)) return false;
    return MenuToTyping(child, timeout_ms);
  };
  // The entry is read back by turning the diary plain again.
  diary.entry_text = [path, passphrase_file](const std::string& dir) {
    if (RunWithPassphrase(path, dir, {"decrypt"}, passphrase_file) != 0) return std::string();
    return ReadFile(dir + "/" + TodayEntryDate());
  };
  return diary;
}

std::vector<Subject> EditorSubjects() {
  std::vector<Subject> editors;
  if (const std::string vim = FindProgram("vim"); !vim.empty()) {
    // No vimrc (-u), no viminfo (-i) and no swap file (-n), so the user's settings and extra file
    // writes stay out of the timing.
    Subject subject{"vim",
                    Subject::Kind::Editor,
                    {vim, "-u", "NONE", "-i", "NONE", "-n", "-N", "typed.txt"},
                    nullptr,
                    nullptr};
    subject.started = [](PtyChild& child, int timeout_ms) {
      // vim marks rows past the end of the text with ~; with an empty typed.txt, row 2 is the
      // first of them.
      return child.WaitFor([&] { return child.RowHas(2, "~"); }, timeout_ms);
    };
    subject.to_typing = [](PtyChild& child, int timeout_ms) {
      if (!child.Send("i")) return false;
      if (!child.WaitFor([&] { return child.RowHas(25, "-- INSERT --"); }, timeout_ms))
        return false;
      child.Settle(100, timeout_ms);
      return true;
    };
    subject.settle_ms = 200;
    editors.push_back(subject);
  }
  if (const std::string nano = FindProgram("nano"); !nano.empty()) {
    Subject subject{
        "nano", Subject::Kind::Editor, {nano, "--ignorercfiles", "typed.txt"}, nullptr, nullptr};
    subject.started = [](PtyChild& child, int timeout_ms) {
      return child.WaitFor([&] { return child.ScreenHas("^G"); }, timeout_ms);
    };
    subject.to_typing = Nothing;
    subject.settle_ms = 200;
    editors.push_back(subject);
  }
  if (const std::string mg = FindProgram("mg"); !mg.empty()) {
    Subject subject{"mg", Subject::Kind::Editor, {mg, "-n", "typed.txt"}, nullptr, nullptr};
    subject.started = [](PtyChild& child, int timeout_ms) {
      // mg shows the file's name in its mode line, which tells that the window has been drawn.
      return child.WaitFor([&] { return child.ScreenHas("typed.txt"); }, timeout_ms);
    };
    subject.to_typing = Nothing;
    subject.settle_ms = 200;
    editors.push_back(subject);
  }
  return editors;
}

}  // namespace qy::bench
