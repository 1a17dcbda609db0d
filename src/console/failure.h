// Failures and the ways out of the program.
//
// A failed console or file operation throws `Failure` carrying the text the user is
// shown ("Illegal function call", "File not found", ...). A screen catches it around
// the flow it protects and shows its failure screen; resuming at the main menu is
// returning. One that no screen catches reaches the fatal path of the shell.
// `ProgramEnd` unwinds the whole program so that destructors close channels and hand
// the terminal back on every way out.
#pragma once

#include <stdexcept>
#include <string>

namespace qy {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
  std::string Text() const { return what(); }
};

// Thrown by EndProgram and by the terminal when it goes away; caught in main.
struct ProgramEnd {
  int exit_status = 0;
};

// The terminal hung up, or a terminate signal arrived: typed text must be saved and
// the program must end at once.
struct TerminalGone : ProgramEnd {};

}  // namespace qy
