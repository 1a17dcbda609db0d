// The diary's visits as a user at an xterm makes them, for the end-to-end tests: to the
// main menu, into the date dialog, and a whole writing visit.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"

namespace qy::e2e {

inline ::testing::AssertionResult StartAtMenu(PtySession& pty, std::vector<std::string> argv = {}) {
  if (auto started = pty.Start(std::move(argv)); !started) return started;
  if (auto title = pty.WaitForText(6, 3, "♥♥♥♥♥"); !title) return title;
  // The key that ends the title is the menu's first key: the space bar beeps there.
  pty.Send(" ");
  if (auto menu = pty.WaitForText(16, 25, texts::kMenuPrompt); !menu) return menu;
  return pty.WaitForBells(3);
}

// From the menu into the date dialog, answering it with today's date or a typed one.
inline ::testing::AssertionResult ChooseDate(PtySession& pty, char screen,
                                             const std::string& typed) {
  pty.Send(std::string(1, screen));
  if (auto dialog = pty.WaitForText(13, 31, texts::kIsThisCorrect); !dialog) return dialog;
  if (auto today = pty.WaitForText(12, 31, texts::kDateIs + TodayEntryDate()); !today) return today;
  if (typed.empty()) {
    pty.Send("y");
    return ::testing::AssertionSuccess();
  }
  pty.Send("n");
  if (auto prompt = pty.WaitForText(14, 23, "Enter new date in the format mm-dd-yy ? "); !prompt) {
    return prompt;
  }
  pty.Send(typed + "\r");
  return ::testing::AssertionSuccess();
}

// A writing visit: the announcement, the typing screen, the keys, Esc, texts::kFileSaved
// and a key back to the menu.
inline ::testing::AssertionResult Write(PtySession& pty, const std::string& typed_date, bool is_new,
                                        const std::string& keys) {
  if (auto date = ChooseDate(pty, 'w', typed_date); !date) return date;
  auto announced = is_new ? pty.WaitForText(18, 36, texts::kNewFile)
                          : pty.WaitForText(18, 18, texts::kExistingFile);
  if (!announced) return announced;
  if (auto typing = pty.WaitForText(22, 23, texts::kEnterTextNow); !typing) return typing;
  pty.Send(keys);
  pty.Settle();
  pty.SendKeys({xterm_keys::kEsc});
  if (auto saved = pty.WaitForText(12, 33, texts::kFileSaved); !saved) return saved;
  if (auto press = pty.WaitForText(13, 33, texts::kPressAKey); !press) return press;
  pty.Send("k");
  return pty.WaitForText(16, 25, texts::kMenuPrompt);
}

// Quit from the menu: the exit screen, a key, and the program ends with status 0.
inline ::testing::AssertionResult QuitFromMenu(PtySession& pty) {
  pty.Send("q");
  if (auto quit = pty.WaitForText(12, 31, texts::kPressToQuit); !quit) return quit;
  pty.Send("k");
  const ExitStatus status = pty.WaitExit();
  if (status == ExitStatus::Exited(0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the diary ended with " << status.Describe();
}

}  // namespace qy::e2e
