// Entries read ahead by several threads, their output written in the order of the dates.
//
// A command whose output for each entry depends on that entry alone (search) hands the
// listed dates over one by one. Up to `threads` workers each take the next date, open,
// read and replay that whole entry into an output of its own (EntryOutput); the calling
// thread writes the outputs in the order the dates came, and after each one tells what
// could not be read of it (Command::Tell): byte for byte what one thread reading the
// entries in turn writes, on standard output and on standard error.
//
// Memory stays flat: at most kWindow entries are in hand at once, and an entry's output
// is held back only up to kHeldBack bytes; a worker whose entry has more waits until
// that entry is the next to be written, and its output then goes on as it is made.
//
// With no threads (a file system that cannot be read from several threads at once, or
// an encrypted diary) each entry is read by the calling thread when it is handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_kit.h"
#include "cli/diary_reading.h"

namespace qy::cli {

class EntriesAhead;

// What a worker writes for one entry.
class EntryOutput {
 public:
  // The text so far, to append to.
  std::string& buffer() { return *text_; }
  // After an append: the text goes on to be written once it is large.
  void Written() {
    if (text_->size() >= kHeldBack) HandOver();
  }
  // search: a line of the entry matched (for the exit status).
  bool matched = false;

  static constexpr size_t kHeldBack = 16 * 1024;

 private:
  friend class EntriesAhead;
  EntryOutput(EntriesAhead& ahead, uint64_t index, std::string& text)
      : ahead_(ahead), index_(index), text_(&text) {}
  void HandOver();

  EntriesAhead& ahead_;
  uint64_t index_;  // of the date among those handed over
  std::string* text_;
};

class EntriesAhead {
 public:
  // What is done with one entry whose file `files` has opened: its replay, its lines
  // to `output`, what the replay met in `outcome`. Each thread has its own, made by
  // MakeWork (a matcher keeps state of its own while it looks).
  using Work = std::function<void(const std::string& date, EntryFiles& files, EntryOutput& output,
                                  EntryFiles::Outcome& outcome)>;
  using MakeWork = std::function<Work()>;

  // `threads` 0: every entry in the calling thread.
  EntriesAhead(Command& command, int threads, MakeWork make);
  // Stops the workers (an entry half read is left) and waits for them.
  ~EntriesAhead();
  EntriesAhead(const EntriesAhead&) = delete;
  EntriesAhead& operator=(const EntriesAhead&) = delete;

  // The next listed date; an empty one names no entry and is passed over. Throws what
  // writing the output threw (OutputClosed, OutputFailed).
  void Add(const std::string& date);
  // Writes everything still in hand; throws as Add.
  void Finish();

  // The threads to read with: the CPUs this program may run on, at most kMostThreads;
  // 0 when the diary's files cannot be read from several threads at once.
  static int Threads(const CommandContext& c);

  // Measured on 10,000 entries of 10 KB: 6 threads took 0.045-0.048 s, 4 took
  // 0.056-0.058 s, 8 took 0.06-0.07 s with a wide spread (the opens and closes of one
  // process contend in the kernel, and the threads wait for each other more).
  static constexpr int kMostThreads = 6;

 private:
  friend class EntryOutput;
  enum class State { kFree, kQueued, kWorking, kDone };
  struct Slot {
    std::string date;
    std::string text;
    EntryFiles::Outcome outcome;
    bool matched = false;
    std::exception_ptr error;
    State state = State::kFree;
  };
  struct Stopped {};

  void Worker(Work work);
  // A worker's output of the entry `index` is large: it waits until that entry is the
  // next to be written, and writes what it has.
  void HandOver(uint64_t index);
  // Writes the entries done from the head on, while no other thread writes; `lock`
  // holds guard_. Taken by the worker that finished the head.
  void WriteDone(std::unique_lock<std::mutex>& lock);
  // The output (and, with `tell`, the complaints) of one slot; what it throws is kept
  // in failure_ and stops the run.
  void Write(std::unique_lock<std::mutex>& lock, Slot& slot, bool tell);
  void Deliver(const std::string& text);
  void Told(Slot& slot);
  void Stop();
  void ThrowFailure();

  Command& command_;
  const size_t threads_;
  MakeWork make_;
  std::vector<Slot> ring_;
  std::thread::id caller_;  // the thread that adds the dates
  std::mutex guard_;
  std::condition_variable work_come_;  // workers: a date to take, or stop
  std::condition_variable room_;       // the caller: room in the window, or all written
  std::condition_variable turn_;       // a worker with a large output: its entry's turn
  uint64_t added_ = 0;                 // dates handed over
  uint64_t claimed_ = 0;               // dates a worker took
  uint64_t head_ = 0;                  // the next date whose output is written
  bool writing_ = false;               // a thread is writing output
  bool stop_ = false;
  std::exception_ptr failure_;  // what writing threw
  std::string spare_;           // the text taken from a slot, swapped in and out
  std::vector<std::thread> workers_;
  // With no threads: the calling thread's own.
  std::unique_ptr<EntryFiles> files_;
  Work inline_work_;
};

}  // namespace qy::cli
