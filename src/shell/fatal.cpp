#include <string>

#include "console/furniture.h"
#include "shell/shell.h"

namespace qy {

int FatalFailure(Diary& diary, const Failure& failure) {
  Console& console = diary.console;
  console.PrintText("", Ending::NewLine);
  console.PrintText(failure.Text() + " in " + diary.where, Ending::NewLine);
  try {
    diary.files.CloseAll();
  } catch (const Failure&) {
    // The program is ending on a failure already; main tries the channels once more.
  }
  console.PrintText("", Ending::NewLine);
  console.PrintText("Hit any key to return to system", Ending::NewLine);
  console.Sleep(500);
  console.DiscardKeys();
  WaitKey(console);
  console.PrintText("", Ending::NewLine);
  return 1;
}

}  // namespace qy
