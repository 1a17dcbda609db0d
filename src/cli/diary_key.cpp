/*
 * Gets a command past the passphrase and past any conversion that was cut off. A command hands its
 * DiaryState to SettleConversion, or lets PrepareConversion read it first; from there a dropped
 * journal or a finished Convert leaves the state fit to go on with. False means stop, the reason
 * having gone out through Complain. Where a key file stands beside the journal, OpenDiaryKey must
 * succeed before FinishConversion may run.
 */
#include "cli/diary_key.h"

#include <new>
#include <string>

#include "cli/command_kit.h"
#include "cli/passphrase_input.h"
#include "seal/key_file.h"

namespace qy::cli {

bool OpenDiaryKey(Command& command, std::string_view key_file, seal::Secret& key) {
  PassphraseInput* input = command.c().passphrase;
  if (input == nullptr) {
    command.Complain("the diary is encrypted, and there is no way to ask for its passphrase");
    return false;
  }
  if (!seal::StartSodium()) {
    command.Complain("the cryptography library cannot start");
    return false;
  }
  // Done before the first prompt, so no passphrase is in memory while core dumps are still on.
  seal::KeepSecretsOutOfCoreDumps();
  const int tries = input->Confirms() ? 3 : 1;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    seal::Passphrase passphrase;
    std::string problem;
    if (!input->Read("Passphrase: ", passphrase, problem)) {
      command.Complain(problem);
      return false;
    }
    const seal::KeyFileOpening opening = seal::OpenKeyFile(key_file, passphrase.View(), key);
    if (opening == seal::KeyFileOpening::Opened) return true;
    // Only a wrong passphrase is worth another try; any other result ends the loop at once. On a
    // terminal two wrong answers get "try again" and the third ends with "(three tries)"; from a
    // descriptor the first is the last.
    if (opening != seal::KeyFileOpening::WrongPassphrase || attempt == tries) {
      command.Complain(
          std::string(seal::KeyFileProblem(opening)) +
          (tries > 1 && opening == seal::KeyFileOpening::WrongPassphrase ? " (three tries)" : ""));
      return false;
    }
    input->Tell("Wrong passphrase; try again.");
  }
  return false;
}

void TellConversion(Command& command, Conversion direction, const ConversionReport& report,
                    bool aside) {
  for (const std::string& date : report.torn) {
    command.Complain(command.Shown(date) +
                     ": the last write-out was cut off while it was written and is left out");
  }
  const int count = report.converted;
  // With 1 converted and 4 already done, an encrypt tells "1 entry sealed, 4 done before; the
  // diary is encrypted".
  std::string line = std::to_string(count) + (count == 1 ? " entry " : " entries ") +
                     (direction == Conversion::Encrypt ? "sealed" : "opened");
  if (report.already > 0) line += ", " + std::to_string(report.already) + " done before";
  line +=
      direction == Conversion::Encrypt ? "; the diary is encrypted" : "; the diary is plain again";
  if (aside) {
    command.Complain(line);  // the command's own output stays its own
    return;
  }
  command.c().out.buffer().append(line + "\n");
  command.c().out.Flush();
}

// Needs state.cut_off set and `key` already opened from this diary's key file: the optional is
// read unchecked. The direction is copied out first because `state` is replaced below.
bool FinishConversion(Command& command, DiaryState& state, const seal::Secret& key) {
  const Conversion direction = *state.cut_off;
  command.Complain(direction == Conversion::Encrypt ? "finishing an encrypt that was cut off"
                                                    : "finishing a decrypt that was cut off");
  ConversionReport report;
  // No key file bytes are passed, as the one on disk is kept; a new one would not match entries
  // already sealed.
  const std::string error = Convert(command.c().fs, direction, key, std::nullopt, report);
  if (!error.empty()) {
    command.Complain(error + "; run the command again to finish");
    return false;
  }
  TellConversion(command, direction, report, true);
  // Read afresh because the conversion changed the files: after a decrypt the key file is gone, so
  // `encrypted` turns false.
  state = ReadDiaryState(command.c().fs);
  return state.problem.empty();
}

bool AskNewPassphrase(Command& command, seal::Passphrase& passphrase) {
  PassphraseInput* input = command.c().passphrase;
  if (input == nullptr) {
    command.Complain("there is no way to ask for a passphrase");
    return false;
  }
  std::string problem;
  if (!input->Read("New passphrase: ", passphrase, problem)) {
    command.Complain(problem + "; nothing was changed");
    return false;
  }
  // A descriptor gives the passphrase once; only a terminal, where typing goes unseen or astray,
  // is asked twice.
  if (!input->Confirms()) return true;
  seal::Passphrase again;
  if (!input->Read("The new passphrase again: ", again, problem)) {
    command.Complain(problem + "; nothing was changed");
    return false;
  }
  if (!(again == passphrase)) {
    command.Complain("the two passphrases differ; nothing was changed");
    return false;
  }
  return true;
}

bool PrepareConversion(Command& command, DiaryState& state, seal::Secret& key) {
  state = ReadDiaryState(command.c().fs);
  if (!state.problem.empty()) {
    command.Complain(state.problem);
    return false;
  }
  // Handled here and not left to SettleConversion, whose key is a local one: the caller needs the
  // opened key back, and its being filled shows that a conversion was finished.
  if (state.cut_off && state.encrypted) {
    if (!OpenDiaryKey(command, state.key_file, key)) return false;
    return FinishConversion(command, state, key);
  }
  return SettleConversion(command, state);
}

bool SettleConversion(Command& command, DiaryState& state) {
  if (!state.problem.empty()) {
    command.Complain(state.problem);
    return false;
  }
  if (state.journal_torn) {
    const std::string error = DropJournal(command.c().fs);
    if (!error.empty()) {
      command.Complain(error);
      return false;
    }
    // The other fields still hold, since a torn journal means no entry or key file was touched
    // yet; no passphrase is needed.
    state.journal_torn = false;
    return true;
  }
  if (!state.cut_off) return true;
  if (!state.encrypted) {
    // An encrypt cut off before its key file (no entry was sealed), or a decrypt cut
    // off after it removed the key file (every entry was opened).
    const std::string error = DropJournal(command.c().fs);
    if (!error.empty()) {
      command.Complain(error);
      return false;
    }
    command.Complain(*state.cut_off == Conversion::Encrypt
                         ? "an encrypt that was cut off before it sealed any entry is undone"
                         : "a decrypt that was cut off after its last entry is finished");
    state.cut_off.reset();
    return true;
  }
  seal::Secret key;
  if (!OpenDiaryKey(command, state.key_file, key)) return false;
  return FinishConversion(command, state, key);
}

}  // namespace qy::cli
