/*
 * Cuts the bytes into messages of at most kMaxMessageText, ends the stream with an empty last
 * message and hands only the sealed result to the inner rescue.
 */
#include "seal/sealed_rescue.h"

#include <new>
#include <string>

#include "seal/sealed_entry.h"

namespace qy::seal {

RescueOutcome SealedRescue::Save(std::string_view date, std::string_view bytes) {
  std::string sealed;
  try {
    EntrySealer sealer(key_, date);
    // Empty input skips the loop, so its stream is the closing message alone.
    for (size_t at = 0; at < bytes.size(); at += kMaxMessageText) {
      sealer.Seal(bytes.substr(at, kMaxMessageText), false, sealed);
    }
    sealer.Seal({}, true, sealed);
  } catch (const std::bad_alloc&) {
    RescueOutcome outcome;
    outcome.reason = "no memory to seal them";
    return outcome;
  }
  return inner_.Save(date, sealed);
}

}  // namespace qy::seal
