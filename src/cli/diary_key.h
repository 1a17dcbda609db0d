// What the commands share about an encrypted diary: opening its key with the
// passphrase, and settling a conversion that was cut off before a command reads the
// diary.
#pragma once

#include <string_view>

#include "cli/diary_conversion.h"
#include "seal/secret.h"

namespace qy::cli {

class Command;

// Asks for the passphrase (three tries on the terminal, one from a descriptor) and
// opens `key_file` with it into `key`. Core dumps are off from here on. False when it
// does not open (told on standard error).
bool OpenDiaryKey(Command& command, std::string_view key_file, seal::Secret& key);

// A conversion cut off (state.cut_off) is finished with the passphrase, or, when the
// key file is missing, its journal removed (nothing is left to do); `state` then tells
// the diary as it is. False when that cannot be done (told).
bool SettleConversion(Command& command, DiaryState& state);

// The same when the key is open already (the conversion commands).
bool FinishConversion(Command& command, DiaryState& state, const seal::Secret& key);

// Asks for a new passphrase (twice on the terminal, where the two must agree). False
// when none was given (told).
bool AskNewPassphrase(Command& command, seal::Passphrase& passphrase);

// The state of the diary before a command that reads or converts it: read, with a
// cut-off conversion finished or taken back (the key opened for that is left in `key`,
// else `key` stays empty). False when that cannot be done (told).
bool PrepareConversion(Command& command, DiaryState& state, seal::Secret& key);

// Tells what a conversion did, on standard output, or `aside` on standard error (when
// it was finished on the way to another command).
void TellConversion(Command& command, Conversion direction, const ConversionReport& report,
                    bool aside = false);

}  // namespace qy::cli
