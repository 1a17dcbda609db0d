/*
 * Turns entry text into sealed records and back, over one framing that can be split without a key.
 * EntrySealer appends records to a buffer, the stream's start ahead of its first message.
 * EntryUnsealer takes file bytes in pieces of any size: Feed uses ReadFrame to gather whole
 * records, Take opens them in order and passes their text to the sink, and Finish judges how the
 * file ended. Records of a stream must be opened in the order they were sealed, because the cipher
 * state advances with each one.
 */
#include "seal/sealed_entry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "seal/key_file.h"
#include "seal/sodium.h"

namespace qy::seal {

namespace {

using State = crypto_secretstream_xchacha20poly1305_state;
static_assert(kSealOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(kStreamHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
// The largest length a message may state: 65,536 + 17 = 65,553 bytes.
constexpr size_t kMaxCipher = kMaxMessageText + kSealOverhead;

uint32_t Little32(std::string_view bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The cipher state lives inside a Secret of sizeof(State) bytes, so it gets the same guarded
// memory as the keys.
State* StateIn(Secret& secret) { return reinterpret_cast<State*>(secret.data()); }

}  // namespace

// Once four bytes are there, `frame` is filled in even when the answer is NeedMore; Feed relies on
// its size to know how much is still lacking. With fewer than four bytes `frame` is left alone.
FrameRead ReadFrame(std::string_view bytes, Frame& frame) {
  if (bytes.size() < kLengthBytes) return FrameRead::NeedMore;
  if (bytes.substr(0, kLengthBytes) == kStreamMark) {
    frame = {FrameKind::StreamStart, kStreamStartBytes};
  } else {
    const uint32_t length = Little32(bytes);
    // Checking the range before the length is used bounds what a reader must hold: 4 + 65,553
    // bytes at most.
    if (length < kSealOverhead || length > kMaxCipher) return FrameRead::Invalid;
    frame = {FrameKind::Message, kLengthBytes + length};
  }
  return bytes.size() >= frame.size ? FrameRead::Whole : FrameRead::NeedMore;
}

// Sealing and opening both go through here; if they folded letters differently, no message would
// authenticate.
std::string EntryAdditionalData(std::string_view date) {
  std::string data(date);
  for (char& c : data) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return data;
}

EntrySealer::EntrySealer(const Secret& data_key, std::string_view date)
    : state_(sizeof(State)),
      additional_(EntryAdditionalData(date)),
      header_(kStreamHeaderBytes, 0) {
  if (data_key.size() != kDataKeyBytes) throw std::bad_alloc();
  // The random stream header is made now but kept in `header_` until the first Seal, so a sealer
  // that seals nothing leaves no bytes behind.
  Na().stream_init_push(StateIn(state_), reinterpret_cast<unsigned char*>(header_.data()),
                        data_key.data());
}

void EntrySealer::Seal(std::string_view text, bool last, std::string& out) {
  // Text beyond the limit is not sealed, so callers split longer text into pieces first.
  text = text.substr(0, kMaxMessageText);
  if (!started_) {
    out.append(kStreamMark);
    out.append(header_);
    started_ = true;
  }
  // Five bytes of text give a length of 22 and a record of 26 bytes, the length field included.
  const uint32_t length = static_cast<uint32_t>(text.size() + kSealOverhead);
  const size_t at = out.size() + kLengthBytes;
  // Grow the buffer before taking a pointer into it, since resizing may move it.
  out.resize(at + length);
  for (size_t i = 0; i < kLengthBytes; ++i) {
    out[at - kLengthBytes + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  }
  Na().stream_push(StateIn(state_), reinterpret_cast<unsigned char*>(out.data() + at), nullptr,
                   Bytes(text), text.size(), Bytes(additional_), additional_.size(),
                   last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                        : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
}

// The key is copied because each stream in the file needs it again at its start, long after the
// constructor has returned.
EntryUnsealer::EntryUnsealer(const Secret& data_key, std::string_view date, TextSink text)
    : key_(kDataKeyBytes),
      state_(sizeof(State)),
      plain_(kMaxMessageText),
      additional_(EntryAdditionalData(date)),
      text_(std::move(text)) {
  if (data_key.size() != kDataKeyBytes) throw std::bad_alloc();
  std::memcpy(key_.data(), data_key.data(), kDataKeyBytes);
}

// `offset_` moves on when a record has been accepted, so here it still points at the start of the
// refused one.
void EntryUnsealer::Damage() {
  damaged_ = true;
  damaged_at_ = offset_;
  pending_.clear();
}

void EntryUnsealer::Take(std::string_view bytes, const Frame& frame) {
  if (frame.kind == FrameKind::StreamStart) {
    // A stream's start right behind another's start: the first had no message.
    if (in_stream_ && !stream_has_message_) return Damage();
    Na().stream_init_pull(StateIn(state_), Bytes(bytes.substr(4)), key_.data());
    in_stream_ = true;
    stream_has_message_ = false;
    stream_final_ = false;
    offset_ += static_cast<int64_t>(frame.size);
    return;
  }
  // A message needs an open stream, and after a final tag nothing but a new stream's start may
  // follow.
  if (!in_stream_ || stream_final_) return Damage();
  unsigned long long length = 0;
  unsigned char tag = 0;
  // Other secretstream tags can authenticate too, but the sealer does not write them, so they
  // count as damage.
  if (Na().stream_pull(StateIn(state_), plain_.data(), &length, &tag,
                       Bytes(bytes.substr(kLengthBytes)), frame.size - kLengthBytes,
                       Bytes(additional_), additional_.size()) != 0 ||
      (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE &&
       tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL)) {
    return Damage();
  }
  stream_has_message_ = true;
  stream_final_ = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
  offset_ += static_cast<int64_t>(frame.size);
  // Only messages move this mark. A 28-byte start and a 26-byte message set it to 54; a second
  // start takes `offset_` to 82 but leaves the mark at 54, so a start without a message is cut off
  // too.
  whole_up_to_ = offset_;
  ++messages_;
  // The empty message that ends a visit carries no text, so the sink is not called for it.
  if (length > 0) text_(plain_.View(static_cast<size_t>(length)));
  Na().memzero(plain_.data(), static_cast<size_t>(length));
}

void EntryUnsealer::Feed(std::string_view bytes) {
  Frame frame;
  // First the record begun by earlier bytes: topped up with just what it lacks.
  while (!damaged_ && !pending_.empty() && !bytes.empty()) {
    const FrameRead read = ReadFrame(pending_, frame);
    if (read == FrameRead::Invalid) return Damage();
    // First the four length bytes are completed, then the record. With 2 bytes pending, 2 are
    // wanted; if they state a length of 20, the next round wants the other 20.
    const size_t wanted = read == FrameRead::NeedMore && pending_.size() < kLengthBytes
                              ? kLengthBytes - pending_.size()
                              : frame.size - pending_.size();
    const size_t taken = std::min(wanted, bytes.size());
    pending_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (ReadFrame(pending_, frame) == FrameRead::Whole) {
      // The record is moved to a local first, because Take may call Damage, which clears
      // `pending_` while the record is still being viewed.
      const std::string record = std::move(pending_);
      pending_.clear();
      Take(record, frame);
    }
  }
  // Then whole records straight from the bytes given.
  while (!damaged_ && !bytes.empty()) {
    const FrameRead read = ReadFrame(bytes, frame);
    if (read == FrameRead::Invalid) return Damage();
    if (read == FrameRead::NeedMore) {
      // An unfinished record is copied, as the caller's bytes need not outlive this call.
      pending_.assign(bytes);
      return;
    }
    Take(bytes.substr(0, frame.size), frame);
    bytes.remove_prefix(frame.size);
  }
}

// A missing final tag still counts as Whole: a visit cut short by a crash leaves good messages
// without one.
EntryEnd EntryUnsealer::Finish() {
  if (damaged_) return EntryEnd::Damaged;
  if (!pending_.empty()) return EntryEnd::Torn;
  if (in_stream_ && !stream_has_message_) return EntryEnd::Torn;
  return EntryEnd::Whole;
}

// `bytes` must reach to the end of the first message, which can take 28 + 65,557 = 65,585 bytes; a
// shorter piece of a sealed file answers false.
bool OpensAsSealed(const Secret& data_key, std::string_view date, std::string_view bytes) {
  bool opened = false;
  EntryUnsealer unsealer(data_key, date, [](std::string_view) {});
  Frame frame;
  if (ReadFrame(bytes, frame) != FrameRead::Whole || frame.kind != FrameKind::StreamStart) {
    return false;
  }
  Frame message;
  const std::string_view rest = bytes.substr(frame.size);
  if (ReadFrame(rest, message) != FrameRead::Whole) return false;
  // Feeds exactly the start and one message, so a count of 1 means that the key and the date both
  // fit.
  unsealer.Feed(bytes.substr(0, frame.size + message.size));
  opened = unsealer.Messages() == 1;
  return opened;
}

}  // namespace qy::seal
