// Sealed entry files: in an encrypted diary an entry file is a run of sealed streams,
// one for each visit that wrote to it, each a libsodium secretstream
// (crypto_secretstream_xchacha20poly1305) holding one message for each write-out of the
// visit. The data key seals every stream; each message has the entry's date as its
// additional data, so that a file moved under another date does not open.
//
// The framing, which needs no key (docs/encryption.md tells a reader outside this
// program how to split a file):
//
//   file     = { stream }
//   stream   = start message { message }
//   start    = "QYS1" (4 bytes), then the 24-byte secretstream header
//   message  = length (4 bytes, little-endian, 17 to 65,553), then that many bytes: the
//              secretstream ciphertext of 0 to 65,536 bytes of text (text + 17)
//
// Read as a little-endian number, "QYS1" is 827,545,937: never a message's length.
// A message's tag is TAG_MESSAGE, or TAG_FINAL for the last of a visit that ended
// normally; after a TAG_FINAL only a new stream may follow.
//
// What the text of a message is does not matter here: for an entry, the bytes of the
// keys typed (console/files.h, store/entry_file.h), exactly as a plain diary stores them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "seal/secret.h"

namespace qy::seal {

inline constexpr size_t kMaxMessageText = 65536;
inline constexpr size_t kSealOverhead = 17;  // crypto_secretstream_xchacha20poly1305_ABYTES
inline constexpr size_t kStreamHeaderBytes = 24;
inline constexpr size_t kLengthBytes = 4;
inline constexpr size_t kStreamStartBytes = kLengthBytes + kStreamHeaderBytes;
inline constexpr std::string_view kStreamMark = "QYS1";

// --- The framing alone ---------------------------------------------------------------

enum class FrameKind { StreamStart, Message };
enum class FrameRead {
  Whole,     // a whole record starts the bytes: `frame` says which and how long
  NeedMore,  // the bytes end inside a record (the file's end there: a torn record)
  Invalid,   // no record starts here: a length no message can have
};
struct Frame {
  FrameKind kind = FrameKind::Message;
  size_t size = 0;  // the record's bytes, its mark or length included
};
// Reads the record that starts `bytes`.
FrameRead ReadFrame(std::string_view bytes, Frame& frame);

// --- Sealing -----------------------------------------------------------------------

// One visit's stream: the first Seal puts the stream's start before its message.
class EntrySealer {
 public:
  // `data_key` is kDataKeyBytes long; the sealer keeps its own copy of what it needs.
  EntrySealer(const Secret& data_key, std::string_view date);
  // Appends one sealed message holding `text` (at most kMaxMessageText bytes) to `out`;
  // `last` tags it as the visit's last.
  void Seal(std::string_view text, bool last, std::string& out);
  bool Started() const { return started_; }

 private:
  Secret state_;
  std::string additional_;
  std::string header_;
  bool started_ = false;
};

// The additional data of every message of the entry of `date`: the date with the
// letters A to Z as a to z (the file is found under any letter case).
std::string EntryAdditionalData(std::string_view date);

// --- Opening -----------------------------------------------------------------------

enum class EntryEnd {
  Whole,    // every record whole and opened
  Torn,     // the file ends inside a record, or with a stream's start and no message
  Damaged,  // a record that does not open, or bytes that are no record
};

// Opens an entry file's bytes fed in any pieces, holding at most one record: the text
// of every message that opens goes to `text` as it opens, in guarded memory that is
// wiped after. At the first record that does not open, reading stops: nothing after it
// is given.
class EntryUnsealer {
 public:
  using TextSink = std::function<void(std::string_view)>;
  EntryUnsealer(const Secret& data_key, std::string_view date, TextSink text);

  void Feed(std::string_view bytes);
  // The end of the file: how it ended.
  EntryEnd Finish();

  bool Damaged() const { return damaged_; }
  // The file offset just behind the last message that opened: what a visit keeps
  // before it appends (a torn record behind it is cut off).
  int64_t WholeUpTo() const { return whole_up_to_; }
  // Where the record that did not open starts.
  int64_t DamagedAt() const { return damaged_at_; }
  int64_t Messages() const { return messages_; }

 private:
  // Takes the record at the start of `bytes` (whole, `frame`).
  void Take(std::string_view bytes, const Frame& frame);
  void Damage();

  Secret key_;
  Secret state_;
  Secret plain_;
  std::string additional_;
  TextSink text_;
  std::string pending_;  // the start of a record that the bytes so far have not finished
  int64_t offset_ = 0;   // the file offset of the next record
  int64_t whole_up_to_ = 0;
  int64_t damaged_at_ = -1;
  int64_t messages_ = 0;
  bool in_stream_ = false;
  bool stream_has_message_ = false;
  bool stream_final_ = false;
  bool damaged_ = false;
};

// Whether `bytes` (the start of a file) begin with a stream whose first message opens
// with this key under this date: what tells a sealed entry from a plain one.
bool OpensAsSealed(const Secret& data_key, std::string_view date, std::string_view bytes);

}  // namespace qy::seal
