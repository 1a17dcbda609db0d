// decrypt: an encrypted diary becomes a plain one again (cli/diary_conversion.h).
#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/diary_conversion.h"
#include "cli/diary_key.h"

namespace qy::cli {

int DecryptCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1) return command.UsageError("decrypt takes no arguments");
  DiaryState state;
  seal::Secret key;
  if (!PrepareConversion(command, state, key)) return 1;
  if (!state.encrypted) {
    if (key.size() > 0) return 0;  // the decrypt that was cut off is done now
    command.Complain("the diary is not encrypted");
    return 1;
  }
  if (key.size() == 0 && !OpenDiaryKey(command, state.key_file, key)) return 1;
  FileSystem& fs = command.c().fs;
  std::vector<std::string> dates;
  std::string error = DiaryEntries(fs, dates);
  // Only a diary whose every entry opens is turned back: a damaged entry stays sealed,
  // and so does the rest, until it is dealt with.
  if (error.empty()) error = CheckEntriesOpen(fs, key, dates);
  if (!error.empty()) {
    command.Complain(error + "; nothing was changed");
    return 1;
  }
  ConversionReport report;
  error = Convert(fs, Conversion::Decrypt, key, std::nullopt, report);
  if (!error.empty()) {
    command.Complain(error + "; every entry is whole, and 'quillory decrypt' run again finishes");
    return 1;
  }
  TellConversion(command, Conversion::Decrypt, report);
  return 0;
}

}  // namespace qy::cli
