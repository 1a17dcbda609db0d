// Where a command's passphrase comes from: the terminal (/dev/tty, with the typed
// characters not shown), or a file descriptor a script gives with --passphrase-fd, one
// passphrase a line. Never an argument or the environment, which other users can read.
// The passphrase goes straight into guarded memory (seal/secret.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "seal/secret.h"

namespace qy::cli {

class PassphraseInput {
 public:
  virtual ~PassphraseInput() = default;
  // Shows `prompt` (on the terminal) and reads one passphrase into `passphrase`; false
  // with `problem` set when none can be read (no terminal, the end of the input, an
  // empty line).
  virtual bool Read(const std::string& prompt, seal::Passphrase& passphrase,
                    std::string& problem) = 0;
  // A line for the user to read before the passphrase is asked (on the terminal only).
  virtual void Tell(const std::string& line) = 0;
  // Whether a new passphrase is asked twice (on the terminal; a script gives it once).
  virtual bool Confirms() const = 0;
};

// The terminal, or the descriptor when `fd` is given.
std::unique_ptr<PassphraseInput> MakePassphraseInput(std::optional<int> fd);

}  // namespace qy::cli
