#include "cli/replay_in_pieces.h"

#include <string.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "store/entry_file.h"

namespace qy::cli {

namespace {

// The bytes of a round (two buffers of them: 2 MB), cut into a piece for each thread. Each
// round wakes every thread and waits for the last: with rounds of 512 KB one entry of
// 100 MB took 0.025 s, with 1 MB 0.022 s (2 MB: 0.019 s, for 2 MB more memory).
constexpr size_t kRound = 1024 * 1024;
// A round shorter than this is replayed in one piece.
constexpr size_t kShortest = 64 * 1024;

// Where a piece may begin: right after a 13 that is a key. A 13 is the code of an
// extended key only right after the 0 that begins one, so a 13 after any other byte is
// a key.
size_t NextStart(const char* bytes, size_t from, size_t end) {
  for (size_t at = std::max<size_t>(from, 2); at < end; ++at) {
    const void* found = memchr(bytes + at - 1, 13, end - at);
    if (found == nullptr) return end;
    at = static_cast<size_t>(static_cast<const char*>(found) - bytes) + 1;
    if (at < end && bytes[at - 2] != 0) return at;
  }
  return end;
}

// A part of a round's bytes, read by one thread: from `at` in the file into `to`, up to
// `size` bytes, `got` of them read (fewer only at the file's end), `error` an errno.
struct Slice {
  int64_t at = 0;
  char* to = nullptr;
  size_t size = 0;
  size_t got = 0;
  int error = 0;
  void Read(EntryFiles& files) {
    got = 0;
    error = 0;
    for (size_t more = 1; got < size && more > 0;) {
      error = files.ReadAt(at + static_cast<int64_t>(got), to + got, size - got, more);
      if (error != 0) return;
      got += more;
    }
  }
};

// The helper threads and their pieces of a round.
class Helpers {
 public:
  struct Piece {
    std::string_view bytes;
    std::unique_ptr<EntryReplay> replay;
    bool last = false;  // the round's last piece (whose lines the next round goes on with)
    // Then a slice of the next round, read into its place (Slice).
    Slice next;
  };

  Helpers(size_t count, const PieceWork& work, EntryFiles& files) : pieces_(count), files_(files) {
    for (size_t i = 0; i < count; ++i) sinks_.push_back(work.make());
    for (size_t i = 0; i < count; ++i) threads_.emplace_back(&Helpers::Run, this, i);
  }
  ~Helpers() {
    {
      const std::lock_guard<std::mutex> lock(guard_);
      stop_ = true;
    }
    go_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Starts replaying pieces_[0, count), each in its thread.
  void Start(size_t count) {
    {
      const std::lock_guard<std::mutex> lock(guard_);
      busy_ = count;
      count_ = count;
      ++round_;
    }
    go_.notify_all();
  }
  // Waits until they are done.
  void Wait() {
    std::unique_lock<std::mutex> lock(guard_);
    done_.wait(lock, [this] { return busy_ == 0; });
    if (error_) std::rethrow_exception(error_);
  }

  Piece& piece(size_t i) { return pieces_[i]; }
  PieceSink& sink(size_t i) { return *sinks_[i]; }

 private:
  void Run(size_t i) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(guard_);
    for (;;) {
      go_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      if (i >= count_) continue;  // no piece of this round for this thread
      lock.unlock();
      try {
        Piece& piece = pieces_[i];
        PieceSink& sink = *sinks_[i];
        sink.Begin();
        piece.replay = std::make_unique<EntryReplay>(sink, EntryReplay::Midway{});
        piece.replay->Feed(piece.bytes);
        // A middle piece's lines end where the next piece's begin; the last one's rows
        // stay held for the next round to go on with.
        if (!piece.last) piece.replay->EmitAboveCursor();
        sink.End();
        if (piece.next.size > 0) piece.next.Read(files_);
      } catch (...) {
        const std::lock_guard<std::mutex> again(guard_);
        error_ = std::current_exception();
      }
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<Piece> pieces_;
  EntryFiles& files_;
  std::vector<std::unique_ptr<PieceSink>> sinks_;
  std::vector<std::thread> threads_;
  std::mutex guard_;
  std::condition_variable go_;
  std::condition_variable done_;
  uint64_t round_ = 0;
  size_t count_ = 0;  // the pieces of the round
  size_t busy_ = 0;   // of them not done
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace

void ReplayInPieces(EntryFiles& files, int threads, const PieceWork& work,
                    EntryFiles::Outcome& outcome) {
  struct Closer {
    EntryFiles& files;
    ~Closer() { files.Close(); }
  } closer{files};
  std::unique_ptr<PieceSink> own = work.make();  // the calling thread's
  Helpers helpers(static_cast<size_t>(std::max(threads, 2) - 1), work, files);
  std::unique_ptr<EntryReplay> replay = std::make_unique<EntryReplay>(*own);
  // Two buffers: the next round is read while the helpers replay this one.
  std::vector<char> buffers[2] = {std::vector<char>(kRound), std::vector<char>(kRound)};
  int64_t carried = 0;  // empty lines held back between pieces, not in any sink
  size_t marks = 0;     // 26s at the end of what was read: text only if more follows
  const auto take = [&](PieceSink& sink) {
    if (sink.Lines() == 0) return;
    work.take(sink, carried);
    carried = 0;
  };
  bool end = false;    // the file is read to its end (or a read failed)
  int64_t offset = 0;  // where the next read begins
  const auto read = [&](std::vector<char>& buffer) {
    size_t got = 0;
    while (!end && got < buffer.size()) {
      size_t more = 0;
      if (const int code = files.ReadAt(offset + static_cast<int64_t>(got), buffer.data() + got,
                                        buffer.size() - got, more)) {
        outcome.error = strerror(code);
        end = true;
      } else if (more == 0) {
        end = true;
      }
      got += more;
    }
    offset += static_cast<int64_t>(got);
    return got;
  };
  size_t next = read(buffers[0]);
  for (int round = 0; next > 0 && !work.enough(); ++round) {
    std::vector<char>& buffer = buffers[round % 2];
    const size_t got = next;
    next = 0;
    outcome.size += static_cast<int64_t>(got);
    const std::string_view block(buffer.data(), got);
    const size_t text = block.find_last_not_of(kEndMarkByte) + 1;  // npos + 1 is 0
    if (text == 0) {
      marks += got;
      next = read(buffers[(round + 1) % 2]);
      continue;
    }
    own->Begin();
    for (; marks > 0; --marks) replay->Feed(std::string_view(&kEndMarkByte, 1));
    marks = got - text;
    // The pieces: the first goes on with `replay`, the others Midway.
    std::vector<size_t> starts = {0};
    // This thread's piece is half the others': it reads the next round as well.
    const size_t shares = 2 * static_cast<size_t>(threads) - 1;
    for (size_t k = 1; text >= kShortest && k <= static_cast<size_t>(threads) - 1; ++k) {
      const size_t from = std::max(starts.back() + 1, (2 * k - 1) * text / shares);
      const size_t start = NextStart(block.data(), from, text);
      if (start >= text) break;
      starts.push_back(start);
    }
    const size_t midway = starts.size() - 1;
    for (size_t k = 0; k < midway; ++k) {
      Helpers::Piece& piece = helpers.piece(k);
      const size_t to = k + 2 < starts.size() ? starts[k + 2] : text;
      piece.bytes = block.substr(starts[k + 1], to - starts[k + 1]);
      piece.last = k + 1 == midway;
    }
    const size_t first_end = midway > 0 ? starts[1] : text;
    if (midway == 0) {
      replay->Feed(block.substr(0, text));
      own->End();
      take(*own);
      next = read(buffers[(round + 1) % 2]);
      continue;
    }
    // The helpers' pieces at once, this thread's meanwhile; then each thread reads a
    // slice of the next round (one thread reading it all took longer than the pieces).
    std::vector<char>& after = buffers[(round + 1) % 2];
    const size_t slice = end ? 0 : (kRound + midway) / (midway + 1);
    Slice own_slice{offset, after.data(), std::min(slice, kRound)};
    for (size_t k = 0; k < midway; ++k) {
      const size_t from = std::min(kRound, (k + 1) * slice);
      helpers.piece(k).next = Slice{offset + static_cast<int64_t>(from), after.data() + from,
                                    std::min(slice, kRound - from)};
    }
    helpers.Start(midway);
    replay->Feed(block.substr(0, first_end));
    if (own_slice.size > 0) own_slice.Read(files);
    helpers.Wait();
    if (!end) {
      // The bytes read one after another, up to the first slice that came short.
      for (size_t k = 0; k <= midway && !end; ++k) {
        const Slice& part = k == 0 ? own_slice : helpers.piece(k - 1).next;
        next += part.got;
        if (part.error != 0) outcome.error = strerror(part.error);
        if (part.error != 0 || part.got < part.size) end = true;
      }
      if (next < kRound) end = true;
      offset += static_cast<int64_t>(next);
    }
    bool whole = true;  // every piece replays as the whole record would
    for (size_t k = 0; k < midway; ++k) {
      const Helpers::Piece& piece = helpers.piece(k);
      if (piece.replay->ReachedBack() || (piece.last && !piece.replay->PastFirstLine()))
        whole = false;
    }
    if (!whole) {
      replay->Feed(block.substr(first_end, text - first_end));
      own->End();
      take(*own);
      continue;
    }
    replay->EmitAboveCursor();
    own->End();
    take(*own);
    carried += replay->PendingEmpty();
    for (size_t k = 0; k < midway; ++k) {
      Helpers::Piece& piece = helpers.piece(k);
      take(helpers.sink(k));
      if (!piece.last) carried += piece.replay->PendingEmpty();
    }
    // The last piece goes on in the next round, into this thread's sink.
    replay = std::move(helpers.piece(midway - 1).replay);
    replay->Redirect(*own);
  }
  if (work.enough()) return;
  own->Begin();
  replay->Finish();
  own->End();
  take(*own);
}

}  // namespace qy::cli
