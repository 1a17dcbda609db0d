// The programs the bench runs side by side: the floor (a raw-mode echo), the smallest
// curses echo, the diary, and the editors that are installed. Each knows how to tell
// that it has started (its first screen fully drawn) and how to get from there to a
// place where typed keys are echoed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pty_child.h"

namespace qy::bench {

// Texts of the diary's screens, as the bench waits for them.
inline constexpr const char* kDatePrompt = "Is this correct (Y/N) ?";
inline constexpr const char* kTypingLine = "Enter Text Now ... Press <esc> To Save.";
inline constexpr const char* kMenuPrompt = "Press FIRST LETTER Of Your Choice.";

struct Subject {
  enum class Kind { Floor, Curses, Diary, Editor };
  std::string name;
  Kind kind = Kind::Editor;
  std::vector<std::string> argv;
  // True once the program's first screen is fully drawn; start-up is timed to here.
  std::function<bool(PtyChild&, int timeout_ms)> started;
  // From the first screen to where typed keys are echoed.
  std::function<bool(PtyChild&, int timeout_ms)> to_typing;
  // Quiet time to let pass after the first screen (not counted in start-up), for
  // programs that go on drawing or asking the terminal after it.
  int settle_ms = 0;
  // A second copy of the diary's binary (a file of its own, so no page of it is shared
  // with the first), measured beside it for the spread between identical programs;
  // left out of the callgrind runs, which count exactly.
  bool aa_copy = false;
};

// The program's full path when `name` is found on PATH (or is a path), else empty.
std::string FindProgram(const std::string& name);

Subject FloorSubject(const std::string& path);
// The same echo with a poll before the read and an empty poll before the write.
Subject PollingFloorSubject(const std::string& path);
Subject CursesSubject(const std::string& path);
Subject DiarySubject(const std::string& path);
// vim, nano and mg where they are installed.
std::vector<Subject> EditorSubjects();

// The diary, from its title screen into the typing screen of a new entry.
bool DiaryToTyping(PtyChild& child, int timeout_ms);
// Today's date as the diary names its entry: mm-dd-yy.
std::string TodayEntryDate();

}  // namespace qy::bench
