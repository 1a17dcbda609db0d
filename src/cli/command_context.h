// What a command runs against: the diary's file system, its output, standard error, the
// character set of the output and the locale its arguments are typed in. main.cpp makes
// the real one (RunDiaryCommand in cli/commands.cpp), the tests their own.
#pragma once

#include <locale.h>

#include <cstdio>

#include "cli/text_output.h"
#include "console/file_system.h"

namespace qy::cli {

struct CommandContext {
  FileSystem& fs;
  Output& out;
  std::FILE* err;
  const Charset& charset;
  // The locale the arguments are typed in; 0 for UTF-8.
  locale_t locale = static_cast<locale_t>(0);
};

}  // namespace qy::cli
