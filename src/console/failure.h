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
#include <utility>

namespace qy {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
  // The failure is that another program holds the file `held` (another diary writing
  // it); the user's text stays what the file layer says ("Permission denied").
  Failure(const std::string& text, std::string held)
      : std::runtime_error(text), held_(std::move(held)) {}
  std::string Text() const { return what(); }
  // The file another program holds, when that is what failed; empty otherwise.
  const std::string& HeldElsewhere() const { return held_; }

 private:
  std::string held_;
};

// Thrown by EndProgram and by the terminal when it goes away; caught in main.
struct ProgramEnd {
  int exit_status = 0;
};

// The terminal hung up, or a terminate signal arrived: typed text must be saved and
// the program must end at once.
struct TerminalGone : ProgramEnd {};

}  // namespace qy
