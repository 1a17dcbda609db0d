#include <string>

#include "console/furniture.h"
#include "shell/shell.h"

namespace qy {

int FatalFailure(Diary& diary, const Failure& failure) {
  Console& console = diary.console;
  console.PrintText("", Ending::NewLine);
  console.PrintText(failure.Text() + " in " + diary.where, Ending::NewLine);
  diary.files.CloseAll();
  console.PrintText("", Ending::NewLine);
  console.PrintText("Hit any key to return to system", Ending::NewLine);
  console.Sleep(500);
  console.DiscardKeys();
  WaitKey(console);
  console.PrintText("", Ending::NewLine);
  return 1;
}

}  // namespace qy
