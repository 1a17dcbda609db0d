// The commands that read a diary outside its screens:
//
//   dates [--sorted]                                  the index's dates, one a line
//   export [--format=text|markdown|json] [--sorted] [DATE]...
//                                                     the entries' text as the writer showed it
//   search [-i] [-E] PATTERN                          the lines that match, as DATE:LINE:text
//
// Each reads the diary in the current directory and writes nothing there
// (cli/diary_reading.h). Exit status: dates and export 0, or 1 when something could not
// be read or written (told on standard error; the rest is still done); search as grep:
// 0 when a line matched, 1 when none did, 2 on an error. A usage error is 2 for all.
// When the reader of the output goes away (a closed pipe), a command stops reading at
// once and ends quietly.
#pragma once

#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Runs the command arguments[0] with its arguments.
int RunDiaryCommand(const std::vector<std::string>& arguments, CommandContext& context);

// The same in the current directory, to standard output and standard error, in the
// environment's locale.
int RunDiaryCommand(const std::vector<std::string>& arguments);

}  // namespace qy::cli
