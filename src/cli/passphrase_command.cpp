// passphrase: an encrypted diary's passphrase changed. Only the key file is rewritten
// (whole beside the old one, synced, renamed over it): the data key stays, and so do
// the entries.
#include <new>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/diary_conversion.h"
#include "cli/diary_key.h"
#include "seal/key_file.h"

namespace qy::cli {

int PassphraseCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1) return command.UsageError("passphrase takes no arguments");
  DiaryState state;
  seal::Secret key;
  if (!PrepareConversion(command, state, key)) return 1;
  if (!state.encrypted) {
    command.Complain("the diary is not encrypted");
    return 1;
  }
  if (key.size() == 0 && !OpenDiaryKey(command, state.key_file, key)) return 1;
  seal::Passphrase passphrase;
  if (!AskNewPassphrase(command, passphrase)) return 1;
  std::string key_file;
  try {
    key_file = seal::MakeKeyFile(passphrase.View(), key, seal::DiaryKeyCost());
  } catch (const std::bad_alloc&) {
    command.Complain("not enough memory to derive the key; nothing was changed");
    return 1;
  }
  const std::string error = WriteWholeFile(command.c().fs, seal::kKeyFileName, key_file);
  if (!error.empty()) {
    command.Complain(error + "; the old passphrase still opens the diary");
    return 1;
  }
  command.c().out.buffer().append("the passphrase is changed\n");
  command.c().out.Flush();
  return 0;
}

}  // namespace qy::cli
