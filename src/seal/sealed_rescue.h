// The rescue file of an encrypted diary: the typed bytes an entry would not take are
// sealed as a visit's stream of that entry (seal/sealed_entry.h, the same data key and
// date) before they are handed to the rescue file, so no typed text is ever written in
// the clear. Appending the rescue file to the entry adds it as one more visit.
#pragma once

#include "console/rescue.h"
#include "seal/secret.h"

namespace qy::seal {

class SealedRescue : public Rescue {
 public:
  // `inner` and `data_key` must outlive this.
  SealedRescue(Rescue& inner, const Secret& data_key) : inner_(inner), key_(data_key) {}
  RescueOutcome Save(std::string_view date, std::string_view bytes) override;

 private:
  Rescue& inner_;
  const Secret& key_;
};

}  // namespace qy::seal
