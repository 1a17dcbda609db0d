// encrypt: a plain diary becomes an encrypted one (cli/diary_conversion.h).
#include <new>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/diary_conversion.h"
#include "cli/diary_key.h"
#include "cli/passphrase_input.h"
#include "seal/key_file.h"

namespace qy::cli {

// Returns the exit code, 0 or 1. Everything that can fail early, from the prompt to deriving the
// key, comes before Convert, which is the first step of the new encryption to write to the folder.
int EncryptCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1) return command.UsageError("encrypt takes no arguments");
  DiaryState state;
  seal::Secret finished_with;
  if (!PrepareConversion(command, state, finished_with)) return 1;
  if (state.encrypted) {
    // A filled key means PrepareConversion just finished a conversion, and a diary still encrypted
    // after it means that was an encrypt, so the command succeeds. After a finished decrypt
    // `encrypted` is false and a new encrypt goes on below.
    if (finished_with.size() > 0) return 0;  // the encrypt that was cut off is done now
    command.Complain("the diary is encrypted already");
    return 1;
  }
  PassphraseInput* input = command.c().passphrase;
  const std::string seal = "The entries are about to be sealed with a passphrase.";
  const std::string warning =
      "Nothing can open them without it: a forgotten passphrase means the text is gone.";
  if (input != nullptr && input->Confirms()) {
    input->Tell(seal);  // a line each, for an 80-column terminal
    input->Tell(warning);
  } else {
    command.Complain(seal + " " + warning);
  }
  seal::Passphrase passphrase;
  if (!AskNewPassphrase(command, passphrase)) return 1;
  if (!seal::StartSodium()) {
    command.Complain("the cryptography library cannot start; nothing was changed");
    return 1;
  }
  seal::KeepSecretsOutOfCoreDumps();
  // Entries are sealed with this key, not with the passphrase, which only opens the key file.
  const seal::Secret key = seal::NewDataKey();
  std::string key_file;
  try {
    key_file = seal::MakeKeyFile(passphrase.View(), key, seal::DiaryKeyCost());
  } catch (const std::bad_alloc&) {
    command.Complain("not enough memory to derive the key; nothing was changed");
    return 1;
  }
  // Not needed once the key file's bytes are made, so it is not kept through a long conversion.
  passphrase.Clear();
  ConversionReport report;
  const std::string error =
      Convert(command.c().fs, Conversion::Encrypt, key, std::string_view(key_file), report);
  // The journal stays after a failure, so the next run finishes through PrepareConversion.
  if (!error.empty()) {
    command.Complain(error + "; every entry is whole, and 'quillory encrypt' run again finishes");
    return 1;
  }
  TellConversion(command, Conversion::Encrypt, report);
  return 0;
}

}  // namespace qy::cli
