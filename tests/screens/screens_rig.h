// The rig of the screens' scripted runs: a whole diary over the headless terminal whose
// files pass through the fault injector (the DiaryRig), on 5 March 1993, that can keep
// the screen at the moment a file is opened; and the frame checks.
#pragma once

#include <string>
#include <string_view>

#include "console/keys.h"
#include "support/diary_rig.h"
#include "support/frame_check.h"

namespace qy::test {

// The DiaryRig with today's date set, and the screen kept as it stood when a file was
// opened.
struct ScreensRig : DiaryRig {
  ScreensRig() { clock.SetToday({1993, 3, 5}); }

  // The screen as it stood when `name` was last opened.
  void KeepScreenAtOpening(const std::string& name) {
    fs.on_open = [this, name](std::string_view opened) {
      if (opened == name) at_opening = console.screen();
    };
  }

  Screen at_opening;
};

// Keys as PollKey gives them, beyond those of headless.h.
inline const std::string kTab = keys::Byte(keys::kTab);
inline const std::string kCtrlZ = keys::Byte(keys::kCtrlZ);

// The date the FakeClock of a ScreensRig gives: 5 March 1993.
inline constexpr char kToday[] = "03-05-93";

}  // namespace qy::test
