// What a command runs against: the diary's file system, its output, standard error, the
// character set of the output and the locale its arguments are typed in, the clock,
// and whether the output takes colours. main.cpp makes the real one (RunDiaryCommand
// in cli/commands.cpp), the tests their own.
#pragma once

#include <locale.h>

#include <cstdio>

#include "cli/text_output.h"
#include "console/file_system.h"
#include "console/machine.h"

namespace qy::seal {
class Secret;
}

namespace qy::cli {
class PassphraseInput;
}

namespace qy::cli {

struct CommandContext {
  FileSystem& fs;
  Output& out;
  std::FILE* err;
  const Charset& charset;
  // The locale the arguments are typed in; 0 for UTF-8.
  locale_t locale = static_cast<locale_t>(0);
  // Today's date, for what defaults to it; none where no command here needs it.
  Clock* clock = nullptr;
  // The output may carry colours and reverse video: a terminal, and NO_COLOR unset or
  // empty.
  bool colour = false;
  // Where a command that stores text reads it from.
  int in = 0;
  // The diary's file system without what a run of reading commands keeps of its
  // names, for a command that adds files; none: `fs` itself.
  FileSystem* direct = nullptr;
  // The directory the program was started in (before -C), for a file named on the
  // command line.
  int caller_dir = -100;  // AT_FDCWD
  // An encrypted diary's data key (seal/key_file.h); none for a plain diary.
  const seal::Secret* data_key = nullptr;
  // Where a passphrase is read from (cli/passphrase_input.h); none: there is none.
  PassphraseInput* passphrase = nullptr;
};

}  // namespace qy::cli
