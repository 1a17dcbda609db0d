// One large entry of a plain diary replayed by several threads at once, its lines
// handed on in order.
//
// The file is read in rounds of kRound bytes, each thread reading a slice of the next
// round once its piece of this one is replayed. Each round is cut at Enters (a 13 that is
// a key, not the code of an extended key) into as many pieces as there are threads: the
// first piece goes on with the replay of everything before it; each other is replayed at
// once by a thread of its own from the start of a line (EntryReplay::Midway), into a
// sink of its own. A Midway replay gives the lines a whole replay gives unless a
// Backspace at the start of its first line would have gone back into the line above;
// when one did (or the round's last piece did not get past its first line's reach, so
// that the next round could not go on from it), the round is replayed again in one piece
// from the replay before it, and the pieces' lines are not used. So the lines are always
// those of EntryReplay over the whole record, with the same end-mark rule as
// EntryFiles::Replay (the 26s at the very end are no text).
//
// A piece's empty lines at its end are held back as the replay holds them: they are
// handed on before the next lines of text, and none at the entry's end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "cli/diary_reading.h"
#include "cli/entry_replay.h"

namespace qy::cli {

// What a thread keeps of the lines of the pieces it replays.
class PieceSink : public LineSink {
 public:
  // A new piece: nothing of the last one is kept.
  virtual void Begin() = 0;
  // The piece's lines are all given.
  virtual void End() = 0;
  // The lines given since Begin.
  virtual int64_t Lines() const = 0;
};

struct PieceWork {
  // One sink for each thread (the calling one's first), made in the calling thread.
  std::function<std::unique_ptr<PieceSink>()> make;
  // In the calling thread, in order: the lines of `piece` come after `empty_before`
  // empty lines that are not in any sink.
  std::function<void(PieceSink& piece, int64_t empty_before)> take;
  // Whether the rest of the entry is not needed (search -l found its line).
  std::function<bool()> enough;
};

// Replays the entry `files` opened last in `threads` threads (at least 2) and closes it;
// `outcome` as EntryFiles::Replay gives it.
void ReplayInPieces(EntryFiles& files, int threads, const PieceWork& work,
                    EntryFiles::Outcome& outcome);

// The size from which an entry is worth replaying in pieces.
inline constexpr int64_t kPiecesFrom = 2 * 1024 * 1024;

}  // namespace qy::cli
