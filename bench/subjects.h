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

// The encrypted diary's name in the tables.
inline constexpr const char* kEncryptedName = "quillory (encrypted)";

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
  // Made ready in the program's fresh directory before it starts (the encrypted
  // diary's key file); false when it could not be. None for most programs.
  std::function<bool(const std::string& dir)> prepare = nullptr;
  // A diary's: the text of today's entry in `dir` after a visit, as it was typed.
  std::function<std::string(const std::string& dir)> entry_text = nullptr;
};

// The program's full path when `name` is found on PATH (or is a path), else empty.
std::string FindProgram(const std::string& name);

Subject FloorSubject(const std::string& path);
// The same echo with a poll before the read and an empty poll before the write.
Subject PollingFloorSubject(const std::string& path);
Subject CursesSubject(const std::string& path);
Subject DiarySubject(const std::string& path);
// The diary started in a folder with the key file `key_file` (a copy of it in each
// directory it runs in): from its title through the passphrase screen, the passphrase
// typed on the pty, to the menu. `passphrase_file` holds the passphrase and a line end,
// for the decrypt that reads the entry back.
Subject EncryptedDiarySubject(const std::string& path, const std::string& key_file,
                              const std::string& passphrase_file);
// Makes an encrypted diary's key file in the empty directory `dir` (`quillory -C DIR
// --passphrase-fd=3 encrypt`, the passphrase from `passphrase_file`); its path, or
// empty with `error` set.
std::string MakeKeyFile(const std::string& diary, const std::string& dir,
                        const std::string& passphrase_file, std::string& error);
// `diary --passphrase-fd=3 -C DIR ARGUMENTS...` run to its end with `passphrase_file` on
// descriptor 3 and nothing on the others: its exit status (a signal as 128 + it), -1
// when it could not be started.
int RunWithPassphrase(const std::string& diary, const std::string& dir,
                      const std::vector<std::string>& arguments,
                      const std::string& passphrase_file);
// vim, nano and mg where they are installed.
std::vector<Subject> EditorSubjects();

// The diary, from its title screen into the typing screen of a new entry.
bool DiaryToTyping(PtyChild& child, int timeout_ms);
// The same from the menu.
bool MenuToTyping(PtyChild& child, int timeout_ms);
// Today's date as the diary names its entry: mm-dd-yy.
std::string TodayEntryDate();

}  // namespace qy::bench
