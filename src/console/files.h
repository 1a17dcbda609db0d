// The file layer: numbered channels (1 to 255) on plain sequential files in the
// current directory, each with a 512-byte transfer buffer; text written byte for byte,
// read back field by field or one byte at a time; byte 26 as the end mark of every
// read. A failed operation throws Failure with the text the user is shown.
//
// Every operating-system call goes through a FileSystem (console/file_system.h).
//
// Writing: bytes reach the file as full 512-byte blocks (when a further byte finds the
// buffer full), at the close, and when the writer asks (Flush, Sync). An output channel empties an existing file at its
// first write-out or at its close, never at the open. A file written through a channel
// is synced to the disk when the channel closes (and its directory, when the file is
// new). A channel opened for output or append holds the file against other programs
// doing the same ("Permission denied" for them).
//
// A block the disk does not take is never dropped: the write fails with "Disk full" (or
// "Path/File access error"), the channel stays open and keeps every byte not yet
// taken, and collects further text without trying again. Flush or CloseFile tries
// again, from the first byte not taken; TakeUnwritten hands the bytes over (for a
// rescue copy) and Discard then lets the channel go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/field_reader.h"
#include "console/screen.h"  // Ending

namespace qy {

class FileSystem;

enum class FileMode { Input, Output, Append };

// The failure "Input past end of file": ReadField or ReadByte found the content ended.
// Thrown as its own type so that a reader that expects the end can tell it from a
// failing disk.
class InputPastEnd : public Failure {
 public:
  InputPastEnd() : Failure("Input past end of file") {}
};

class Files {
 public:
  static constexpr int kChannels = 255;
  static constexpr size_t kBlock = 512;
  static constexpr size_t kAppendScan = 128;

  explicit Files(FileSystem& fs);
  // Closes every channel; bytes that still cannot be written then are lost, so a caller
  // that cares takes them first (TakeUnwritten).
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  void OpenFile(FileMode mode, int channel, std::string_view name);
  // OpenFile for input, answering false (and opening nothing) where OpenFile would
  // fail: for a caller to whom a file that cannot be read is an answer, not a failure.
  // (A throw and its catch would bring the unwinding tables into memory on the way to
  // the writer.)
  bool TryOpenInput(int channel, std::string_view name);
  // A channel that is not open is left alone without failure. When the last bytes
  // cannot be written the channel stays open, holding them, and the failure is thrown.
  void CloseFile(int channel);
  // Closes every channel it can; throws the first failure after trying them all.
  void CloseAll();
  // Ending NewLine adds 13 10; Stay adds nothing. Answers the bytes the channel then
  // holds (Unwritten), for a writer that keeps count while typing.
  size_t WriteText(int channel, std::string_view text, Ending ending);
  // The next field of the content (console/field_reader.h); "Input past end of file"
  // when only spaces are left before its end.
  std::string ReadField(int channel, LineFeed line_feed = LineFeed::Dropped);
  // Feeds the content's bytes from the channel's position to `field` until it ends the
  // field or the content ends (and tells it so); the bytes it took are passed. For a
  // reader that wants to know how the field ended, or that only spaces were left.
  void FeedField(int channel, FieldReader& field);
  std::string ReadByte(int channel);
  bool AtEnd(int channel);
  bool IsOpen(int channel) const;

  // --- Checks and queries --------------------------------------------------------

  // Fails as OpenFile would for this name: "Bad file name or number" when empty, "Bad
  // file name" for a byte below 32, a wildcard, one of " + , : ; < = > [ ] | or a path
  // separator (/ or \).
  static void CheckName(std::string_view name);
  // Whether OpenFile would take this name (CheckName would not fail).
  static bool IsAllowedName(std::string_view name);
  // Whether a file of this name may be in the directory, letter case not counting:
  // true when it is, and when that cannot be told (a name no file can have, a
  // directory that cannot be searched), for a caller that must keep whatever may be
  // there. Never fails.
  bool MayExist(std::string_view name);
  // Input: the file offset of the next byte of the content (of the end mark or the
  // physical end once the content has ended). Output and append: the offset at which
  // the next byte given to WriteText will land.
  int64_t Position(int channel) const;

  // --- Beyond the end mark (for the date index) -----------------------------------

  // An input channel whose content has ended at a byte 26 steps over that byte, so that
  // reading goes on with the bytes behind it, and answers true. False, and nothing
  // moves, when the content has not ended or ended at the physical end.
  bool PassEndMark(int channel);
  // An append channel that nothing has been written to yet, whose write position is a
  // byte 26 with other bytes than 26 behind it, moves the write position so that none
  // of those bytes is replaced: onto the run of 26s that ends the file, or else to the
  // physical end.
  void KeepTextBehindEndMark(int channel);

  // --- Inner end marks (for entry files) -------------------------------------------

  // An append channel that nothing has been written to yet: every byte 26 of the file
  // that is not part of the run of 26s closing it becomes `kept_as` at the first
  // write-out, before any new byte lands, and the write position moves onto that closing
  // run (so a closing 26 is replaced, as always), or else to the physical end. So the
  // text behind each inner mark and the text the channel adds both read, and a channel
  // that writes nothing changes nothing. Reads the whole file once, here.
  void ShowTextBehindEndMarks(int channel, char kept_as);

  // --- When the disk does not take the bytes ---------------------------------------

  // Bytes given to WriteText that have not reached the file yet.
  size_t Unwritten(int channel) const;
  // True after a write-out failed, until one succeeds or the bytes are taken.
  bool Stalled(int channel) const;
  // Writes out every byte the channel holds (emptying the file first if that is still
  // pending); fails as a write-out does, keeping what was not taken.
  void Flush(int channel);
  // Flush, then brings what was written since the last sync to the disk (DataSync),
  // and the directory once when the channel created the file. A channel that has
  // written nothing since makes no call. A failed sync throws ("Disk full", "Path/File
  // access error") and is tried again at the next Sync or at the close.
  void Sync(int channel);
  // Bytes were written (or the file emptied) since the channel's last sync.
  bool Unsynced(int channel) const;
  // Hands over the bytes not yet written; the channel then holds none.
  std::string TakeUnwritten(int channel);
  // Lets the channel go at once: nothing more is written, and bytes still held are
  // dropped. Never fails.
  void Discard(int channel);
  // An append channel puts its file back exactly as it was when the channel was opened
  // (the bytes it replaced, the length) and lets the channel go: for a line that must
  // reach the file whole or not at all. The channel is let go also when this fails. A
  // file that the channel created is removed again. Inner end marks that a write-out
  // has kept (ShowTextBehindEndMarks) are not put back: misuse.
  void Revert(int channel);

 private:
  struct Channel;
  Channel& Open(int channel);
  const Channel& OpenChannel(int channel) const;
  Channel& InputChannel(int channel);
  Channel& WritingChannel(int channel);
  // The file system's error, or 0 with the handle and path in `c`.
  int OpenInputHandle(Channel& c, std::string_view name);
  void OpenForWriting(FileMode mode, Channel& c, std::string_view name);
  int NextByte(Channel& c);  // the next content byte without taking it, or -1
  // The general append of WriteText, out of the typing path.
  [[gnu::noinline]] static void Hold(Channel& c, std::string_view text, Ending ending);
  [[gnu::noinline]] void WriteOut(Channel& c, size_t count);  // out of the typing path
  int KeepInnerMarks(Channel& c);  // an errno, or 0 once every inner mark is kept
  void Release(int channel);

  FileSystem& fs_;
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace qy
