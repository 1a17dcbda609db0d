#include "subjects.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

namespace qy::bench {

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string TodayEntryDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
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

Subject DiarySubject(const std::string& path) {
  Subject diary{"quillory", Subject::Kind::Diary, {path}, nullptr, DiaryToTyping};
  // The title is one refresh; its last rows are the version's block letters.
  diary.started = [](PtyChild& child, int timeout_ms) {
    return child.WaitFor([&] { return child.RowHas(21, "──┴──") && child.RowHas(6, "♥♥♥♥♥"); },
                         timeout_ms);
  };
  return diary;
}

std::vector<Subject> EditorSubjects() {
  std::vector<Subject> editors;
  if (const std::string vim = FindProgram("vim"); !vim.empty()) {
    Subject subject{"vim",
                    Subject::Kind::Editor,
                    {vim, "-u", "NONE", "-i", "NONE", "-n", "-N", "typed.txt"},
                    nullptr,
                    nullptr};
    subject.started = [](PtyChild& child, int timeout_ms) {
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
      return child.WaitFor([&] { return child.ScreenHas("typed.txt"); }, timeout_ms);
    };
    subject.to_typing = Nothing;
    subject.settle_ms = 200;
    editors.push_back(subject);
  }
  return editors;
}

}  // namespace qy::bench
