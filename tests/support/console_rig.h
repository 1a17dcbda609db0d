// The base of every rig: a clock the test sets, the headless terminal and the console
// over them, and one way of running a scripted flow to its end.
#pragma once

#include <functional>
#include <string>

#include "console/console.h"
#include "console/failure.h"
#include "support/headless.h"

namespace qy::test {

// How a scripted run ended: the program ended (ProgramEnd), the script ran out while
// the program waited for a key, or the flow returned.
enum class Outcome { Ended, ScriptEnded, Returned };

struct ConsoleRig {
  // Runs `flow` until it returns, ends the program (its exit status is kept) or waits
  // for a key the script does not have.
  Outcome RunScript(const std::function<void()>& flow) {
    try {
      flow();
    } catch (const ProgramEnd& end) {
      exit_status = end.exit_status;
      return Outcome::Ended;
    } catch (const ScriptEnded&) {
      return Outcome::ScriptEnded;
    }
    return Outcome::Returned;
  }

  Screen& screen() { return console.screen(); }
  const Screen& screen() const { return console.screen(); }
  std::string Row(int row, int column = 1, int length = 80) const {
    return RowText(console.screen(), row, column, length);
  }

  FakeClock clock;
  HeadlessTerminal terminal{clock};
  Console console{terminal, clock};
  int exit_status = -1;
};

}  // namespace qy::test
