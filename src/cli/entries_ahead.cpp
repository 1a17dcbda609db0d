#include "cli/entries_ahead.h"

#include <sched.h>

#include <algorithm>

namespace qy::cli {

namespace {

// Entries in hand at once for each worker: enough that a worker seldom waits for the
// entry before its own to be written (16 measured 0.05-0.06 s where 4 took 0.07-0.09 s
// on 10,000 entries), few enough that what they hold stays small.
constexpr size_t kWindowPerThread = 16;

}  // namespace

int EntriesAhead::Threads(const CommandContext& c) {
  if (c.data_key != nullptr || !c.fs.ConcurrentReading()) return 0;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int allowed = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(allowed, 1, kMostThreads);
}

void EntryOutput::HandOver() { ahead_.HandOver(index_); }

EntriesAhead::EntriesAhead(Command& command, int threads, MakeWork make)
    : command_(command),
      threads_(static_cast<size_t>(std::max(threads, 0))),
      make_(std::move(make)),
      ring_(std::max<size_t>(1, threads_ * kWindowPerThread)),
      caller_(std::this_thread::get_id()) {
  // A complaint of the command's own (about the index) comes after the entries before
  // it; the entries' own are told in turn by whichever thread writes them.
  command_.BeforeComplaints([this] {
    if (std::this_thread::get_id() == caller_) Finish();
  });
  if (threads_ == 0) {
    files_ = std::make_unique<EntryFiles>(command_.c().fs, command_.c().data_key);
    inline_work_ = make_();
  }
}

EntriesAhead::~EntriesAhead() {
  Stop();
  command_.BeforeComplaints({});
}

void EntriesAhead::Stop() {
  {
    const std::lock_guard<std::mutex> lock(guard_);
    stop_ = true;
  }
  work_come_.notify_all();
  turn_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void EntriesAhead::ThrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void EntriesAhead::Add(const std::string& date) {
  if (date.empty()) return;
  if (threads_ == 0) {
    Slot& slot = ring_[0];
    slot = Slot{date, {}, {}, false, nullptr, State::kWorking};
    EntryOutput output(*this, 0, slot.text);
    if (files_->Open(date, slot.outcome)) inline_work_(date, *files_, output, slot.outcome);
    slot.matched = output.matched;
    Deliver(slot.text);
    Told(slot);
    return;
  }
  std::unique_lock<std::mutex> lock(guard_);
  room_.wait(lock, [this] { return failure_ || added_ - head_ < ring_.size(); });
  ThrowFailure();
  Slot& slot = ring_[added_ % ring_.size()];
  slot.date = date;
  slot.text.clear();
  slot.outcome = EntryFiles::Outcome{};
  slot.matched = false;
  slot.error = nullptr;
  slot.state = State::kQueued;
  ++added_;
  // Workers start as the dates come: one entry needs one.
  const bool more = workers_.size() < threads_ && workers_.size() < added_ - head_;
  lock.unlock();
  work_come_.notify_one();
  if (more) workers_.emplace_back(&EntriesAhead::Worker, this, make_());
}

void EntriesAhead::Finish() {
  if (threads_ == 0) return;
  std::unique_lock<std::mutex> lock(guard_);
  room_.wait(lock, [this] { return failure_ || head_ == added_; });
  ThrowFailure();
}

void EntriesAhead::Worker(Work work) {
  EntryFiles files(command_.c().fs, command_.c().data_key);
  std::unique_lock<std::mutex> lock(guard_);
  for (;;) {
    work_come_.wait(lock, [this] { return stop_ || claimed_ < added_; });
    if (stop_) return;
    const uint64_t index = claimed_++;
    Slot& slot = ring_[index % ring_.size()];
    slot.state = State::kWorking;
    lock.unlock();
    EntryOutput output(*this, index, slot.text);
    try {
      if (files.Open(slot.date, slot.outcome)) work(slot.date, files, output, slot.outcome);
    } catch (const Stopped&) {
      return;
    } catch (...) {
      slot.error = std::current_exception();
    }
    lock.lock();
    slot.matched = output.matched;
    slot.state = State::kDone;
    if (index == head_ && !writing_) WriteDone(lock);
  }
}

void EntriesAhead::WriteDone(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  while (!stop_ && head_ < added_ && ring_[head_ % ring_.size()].state == State::kDone) {
    Slot& slot = ring_[head_ % ring_.size()];
    Write(lock, slot, true);
    if (stop_) break;
    slot.state = State::kFree;
    ++head_;
  }
  writing_ = false;
  // The caller is woken when half the window is free (or all is written), not at
  // every entry; a worker with a large output waits for its turn.
  if (stop_ || added_ - head_ <= ring_.size() / 2) room_.notify_one();
  turn_.notify_all();
}

void EntriesAhead::Write(std::unique_lock<std::mutex>& lock, Slot& slot, bool tell) {
  spare_.clear();
  spare_.swap(slot.text);
  lock.unlock();
  try {
    Deliver(spare_);
    if (tell) Told(slot);
  } catch (...) {
    lock.lock();
    failure_ = std::current_exception();
    stop_ = true;
    room_.notify_one();
    work_come_.notify_all();
    turn_.notify_all();
    return;
  }
  lock.lock();
}

void EntriesAhead::HandOver(uint64_t index) {
  if (threads_ == 0) {
    Deliver(ring_[0].text);
    ring_[0].text.clear();
    return;
  }
  std::unique_lock<std::mutex> lock(guard_);
  turn_.wait(lock, [&] { return stop_ || (head_ == index && !writing_); });
  if (stop_) throw Stopped{};
  writing_ = true;
  Write(lock, ring_[index % ring_.size()], false);
  writing_ = false;
  if (stop_) throw Stopped{};
}

void EntriesAhead::Deliver(const std::string& text) {
  Output& out = command_.c().out;
  // In pieces, so the output's buffer never grows beyond a block and a line.
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    out.buffer().append(text, at, kPiece);
    out.Written();
  }
}

void EntriesAhead::Told(Slot& slot) {
  if (slot.error) std::rethrow_exception(slot.error);
  if (slot.matched) command_.tally().matched = true;
  command_.Tell(slot.date, false, slot.outcome);
}

}  // namespace qy::cli
