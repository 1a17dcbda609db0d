// Longer than 500 lines: the one class Files, whose channels share one table and one
// buffer discipline (open, the 512-byte block, the end marks, fields, the close with its
// sync); split by verb, each part would carry the channel's whole state along.
#include "console/files.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "console/file_system.h"
#include "console/key_path.h"

namespace qy {

namespace {

constexpr const char* kBadNumber = "Bad file name or number";
constexpr const char* kAlreadyOpen = "File already open";
constexpr const char* kBadName = "Bad file name";
constexpr const char* kAccessError = "Path/File access error";
constexpr const char* kDiskFull = "Disk full";
constexpr const char* kMisuse = "Illegal function call";

// A failure thrown from the typing path, built out of that path's way.
[[noreturn, gnu::noinline, gnu::cold]] void Fail(const char* text) { throw Failure(text); }

constexpr char kEndMark = 26;

// Where an errno arose; the same errno can mean different things to the user there
// (the table in console/file_system.h).
enum class Stage { OpenInput, OpenWriting, Write, Later };

std::string TextOf(int error, Stage stage) {
  const bool opening = stage == Stage::OpenInput || stage == Stage::OpenWriting;
  switch (error) {
    case ENOENT:
      if (stage == Stage::OpenInput) return "File not found";
      return stage == Stage::OpenWriting ? "Path not found" : kAccessError;
    case ENOTDIR:
      return opening ? "Path not found" : kAccessError;
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO:
    case EISDIR:
    case ELOOP:
    case kLinkLeadsOut:
    case kNotRegularFile:
      return kAccessError;
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case ETXTBSY:
    case EBUSY:
      return "Permission denied";
    case EMFILE:
    case ENFILE:
      return opening ? "Too many files" : kAccessError;
    case ENOSPC:
    case EDQUOT:
      if (stage == Stage::OpenWriting) return "Too many files";
      return stage == Stage::Write ? kDiskFull : kAccessError;
    case EFBIG:
      return stage == Stage::Write ? kDiskFull : kAccessError;
    case EINVAL:
    case ENAMETOOLONG:
      return opening ? kBadName : kAccessError;
    default:
      return stage == Stage::OpenInput ? "File not found" : kAccessError;
  }
}

bool ForbiddenInName(unsigned char byte) {
  if (byte < 32) return true;
  switch (byte) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
    case '/':
    case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Files::Channel {
  FileMode mode = FileMode::Input;
  FileHandle handle = -1;
  std::string path;
  bool created = false;

  // Input: the buffer holds the file's bytes from `buffer_offset`; `pos` is the next.
  char buffer[kBlock];
  size_t count = 0;
  size_t pos = 0;
  int64_t buffer_offset = 0;
  bool more_data = true;  // cleared once the physical end or an end mark is met
  bool at_mark = false;   // the content ended at a byte 26 (not the physical end)

  // Output and append: bytes given but not yet taken by the file, and where they go.
  std::string held;
  int64_t write_pos = 0;
  bool empty_pending = false;
  bool modified = false;  // a byte was written or the file emptied
  bool stalled = false;   // the last write-out failed
  bool unsynced = false;  // written since the last Sync
  bool directory_synced = false;

  // Append: the file as it was at the open, for KeepTextBehindEndMark and Revert.
  int64_t original_size = 0;
  int64_t tail_start = 0;
  std::string tail;  // the bytes from tail_start to original_size
  int64_t start_pos = 0;

  // Append with ShowTextBehindEndMarks: the 26s from `inner_from` up to `inner_end` still
  // to become `kept_as` (none when inner_from == inner_end); whether any has been.
  int64_t inner_from = 0;
  int64_t inner_end = 0;
  char kept_as = 0;
  bool inner_kept = false;
};

Files::Files(FileSystem& fs) : fs_(fs) {}

Files::~Files() {
  for (int channel = 1; channel <= kChannels; ++channel) {
    if (!channels_[channel]) continue;
    try {
      CloseFile(channel);
    } catch (const Failure&) {
      Discard(channel);
    }
  }
}

namespace {

// What OpenFile says of this name: nothing when it takes it.
const char* NameFault(std::string_view name) {
  if (name.empty()) return kBadNumber;
  for (char byte : name) {
    if (ForbiddenInName(static_cast<unsigned char>(byte))) return kBadName;
  }
  return nullptr;
}

}  // namespace

void Files::CheckName(std::string_view name) {
  if (const char* fault = NameFault(name)) throw Failure(fault);
}

bool Files::IsAllowedName(std::string_view name) { return NameFault(name) == nullptr; }

QY_KEY_PATH(QY_PLACE_STORE) bool Files::IsOpen(int channel) const {
  return channel >= 1 && channel <= kChannels && channels_[channel] != nullptr;
}

QY_KEY_PATH(QY_PLACE_STORE) Files::Channel& Files::Open(int channel) {
  if (!IsOpen(channel)) Fail(kBadNumber);
  return *channels_[channel];
}

QY_KEY_PATH(QY_PLACE_STORE) const Files::Channel& Files::OpenChannel(int channel) const {
  if (!IsOpen(channel)) Fail(kBadNumber);
  return *channels_[channel];
}

Files::Channel& Files::InputChannel(int channel) {
  Channel& c = Open(channel);
  if (c.mode != FileMode::Input) throw Failure(kBadNumber);
  return c;
}

QY_KEY_PATH(QY_PLACE_STORE) Files::Channel& Files::WritingChannel(int channel) {
  Channel& c = Open(channel);
  if (c.mode == FileMode::Input) Fail(kBadNumber);
  return c;
}

void Files::OpenFile(FileMode mode, int channel, std::string_view name) {
  if (channel < 1 || channel > kChannels) throw Failure(kBadNumber);
  if (channels_[channel]) throw Failure(kAlreadyOpen);
  CheckName(name);
  auto opened = std::make_unique<Channel>();
  opened->mode = mode;
  if (mode == FileMode::Input) {
    if (int error = OpenInputHandle(*opened, name)) throw Failure(TextOf(error, Stage::OpenInput));
  } else {
    OpenForWriting(mode, *opened, name);
  }
  channels_[channel] = std::move(opened);
}

int Files::OpenInputHandle(Channel& c, std::string_view name) {
  OpenedFile opened;
  if (int error = fs_.Open(name, FileAccess::Read, false, opened)) return error;
  c.handle = opened.handle;
  c.path = std::move(opened.path);
  return 0;
}

bool Files::TryOpenInput(int channel, std::string_view name) {
  if (channel < 1 || channel > kChannels || channels_[channel] || !IsAllowedName(name)) {
    return false;
  }
  auto opened = std::make_unique<Channel>();
  opened->mode = FileMode::Input;
  if (OpenInputHandle(*opened, name) != 0) return false;
  channels_[channel] = std::move(opened);
  return true;
}

void Files::OpenForWriting(FileMode mode, Channel& c, std::string_view name) {
  OpenedFile opened;
  const FileAccess access = mode == FileMode::Output ? FileAccess::Write : FileAccess::ReadWrite;
  if (int error = fs_.Open(name, access, true, opened)) {
    throw Failure(TextOf(error, Stage::OpenWriting));
  }
  // The file is open but nothing has been changed in it yet, so giving up here only
  // needs the handle released.
  auto give_up = [&](const std::string& text) {
    fs_.Close(opened.handle);
    throw Failure(text);
  };
  for (const auto& other : channels_) {
    if (other && other->path == opened.path) give_up(kAlreadyOpen);
  }
  if (int error = fs_.Lock(opened.handle)) {
    fs_.Close(opened.handle);
    const bool held = error == EWOULDBLOCK || error == EAGAIN;
    if (held) throw Failure(TextOf(error, Stage::OpenWriting), std::string(name));
    throw Failure(TextOf(error, Stage::OpenWriting));
  }

  c.handle = opened.handle;
  c.path = std::move(opened.path);
  c.created = opened.created;
  if (mode == FileMode::Output) {
    // A file this open created is empty already.
    c.empty_pending = !opened.created;
    return;
  }
  // Append: the write position is the first byte 26 among the last 128 bytes, else the
  // physical end. Only those bytes are read, whatever the size of the file.
  int64_t size = 0;
  if (int error = fs_.Size(c.handle, size)) give_up(TextOf(error, Stage::Later));
  c.tail_start = std::max<int64_t>(0, size - static_cast<int64_t>(kAppendScan));
  c.tail.resize(static_cast<size_t>(size - c.tail_start));
  size_t have = 0;
  while (have < c.tail.size()) {
    size_t got = 0;
    if (int error = fs_.Read(c.handle, c.tail_start + static_cast<int64_t>(have),
                             c.tail.data() + have, c.tail.size() - have, got)) {
      give_up(TextOf(error, Stage::Later));
    }
    if (got == 0) break;  // the file shrank meanwhile
    have += got;
  }
  c.tail.resize(have);
  c.original_size = c.tail_start + static_cast<int64_t>(have);
  const size_t mark = c.tail.find(kEndMark);
  c.write_pos =
      mark == std::string::npos ? c.original_size : c.tail_start + static_cast<int64_t>(mark);
  c.start_pos = c.write_pos;
}

void Files::CloseFile(int channel) {
  if (!IsOpen(channel)) return;
  Channel& c = *channels_[channel];
  if (c.mode == FileMode::Input) {
    Release(channel);
    return;
  }
  if (!c.held.empty() || c.empty_pending) WriteOut(c, c.held.size());  // may throw; stays open
  // What a pause's sync brought to the disk already is not synced again: the file only
  // when bytes were written since (or it was made and never synced), its directory only
  // when the file is new and the directory was not synced for it yet.
  int error = 0;
  const bool directory_due = c.created && !c.directory_synced;
  if (c.unsynced || directory_due) error = fs_.Sync(c.handle);
  if (error == 0 && directory_due) error = fs_.SyncDirectory(c.handle);
  const int close_error = fs_.Close(c.handle);
  channels_[channel].reset();
  if (error == 0) error = close_error;
  if (error) throw Failure(TextOf(error, Stage::Write));
}

void Files::CloseAll() {
  std::optional<Failure> first;
  for (int channel = 1; channel <= kChannels; ++channel) {
    try {
      CloseFile(channel);
    } catch (const Failure& failure) {
      if (!first) first = failure;
    }
  }
  if (first) throw *first;
}

void Files::Release(int channel) {
  fs_.Close(channels_[channel]->handle);
  channels_[channel].reset();
}

void Files::Discard(int channel) {
  if (IsOpen(channel)) Release(channel);
}

// Functions marked QY_KEY_PATH are on the path of a typed key, laid out in the order
// they run (console/key_path.h).
QY_KEY_PATH(QY_PLACE_STORE)
size_t Files::WriteText(int channel, std::string_view text, Ending ending) {
  Channel& c = WritingChannel(channel);
  if (text.size() == 1 && ending == Ending::Stay && c.held.size() < c.held.capacity()) [[likely]] {
    c.held.push_back(text[0]);  // a typed key's byte, where the buffer has room
  } else {
    Hold(c, text, ending);
  }
  if (c.stalled) return c.held.size();  // collected until Flush or CloseFile tries again
  // A full buffer goes out when a further byte comes: so every block but the last.
  if (c.held.size() > kBlock) WriteOut(c, (c.held.size() - 1) / kBlock * kBlock);
  return c.held.size();
}

void Files::Hold(Channel& c, std::string_view text, Ending ending) {
  if (ending == Ending::NextZone) Fail(kMisuse);
  c.held.append(text);
  if (ending == Ending::NewLine) c.held.append("\r\n");
}

void Files::WriteOut(Channel& c, size_t count) {
  if (c.inner_from < c.inner_end) {
    if (int error = KeepInnerMarks(c)) {
      c.stalled = true;
      throw Failure(TextOf(error, Stage::Write));
    }
  }
  if (c.empty_pending) {
    if (int error = fs_.Truncate(c.handle, 0)) {
      c.stalled = true;
      throw Failure(TextOf(error, Stage::Write));
    }
    c.empty_pending = false;
    c.modified = true;
    c.unsynced = true;
    c.write_pos = 0;
  }
  size_t done = 0;
  while (done < count) {
    size_t taken = 0;
    const int error = fs_.Write(c.handle, c.write_pos, c.held.data() + done, count - done, taken);
    taken = std::min(taken, count - done);
    if (taken > 0) {
      c.write_pos += static_cast<int64_t>(taken);
      done += taken;
      c.modified = true;
      c.unsynced = true;
    }
    if (error != 0 || taken == 0) {
      c.held.erase(0, done);
      c.stalled = true;
      throw Failure(error != 0 ? TextOf(error, Stage::Write) : kDiskFull);
    }
  }
  c.held.erase(0, count);
  c.stalled = false;
}

void Files::Flush(int channel) {
  Channel& c = WritingChannel(channel);
  if (!c.held.empty() || c.empty_pending) WriteOut(c, c.held.size());
}

void Files::Sync(int channel) {
  Channel& c = WritingChannel(channel);
  Flush(channel);
  if (c.unsynced) {
    if (int error = fs_.DataSync(c.handle)) throw Failure(TextOf(error, Stage::Write));
    c.unsynced = false;
  }
  if (c.created && !c.directory_synced) {
    if (int error = fs_.SyncDirectory(c.handle)) throw Failure(TextOf(error, Stage::Write));
    c.directory_synced = true;
  }
}

bool Files::Unsynced(int channel) const { return OpenChannel(channel).unsynced; }

size_t Files::Unwritten(int channel) const {
  const Channel& c = OpenChannel(channel);
  return c.held.size();
}

QY_KEY_PATH(QY_PLACE_STORE) bool Files::Stalled(int channel) const {
  return OpenChannel(channel).stalled;
}

std::string Files::TakeUnwritten(int channel) {
  Channel& c = WritingChannel(channel);
  std::string bytes = std::move(c.held);
  c.held.clear();
  c.stalled = false;
  return bytes;
}

void Files::Revert(int channel) {
  Channel& c = WritingChannel(channel);
  if (c.mode != FileMode::Append || c.inner_kept) throw Failure(kMisuse);
  int error = 0;
  if (c.modified) {
    // Put back the bytes from the first write position to the old end, then the length.
    const std::string old = c.tail.substr(static_cast<size_t>(c.start_pos - c.tail_start));
    size_t done = 0;
    while (error == 0 && done < old.size()) {
      size_t taken = 0;
      error = fs_.Write(c.handle, c.start_pos + static_cast<int64_t>(done), old.data() + done,
                        old.size() - done, taken);
      if (error == 0 && taken == 0) error = ENOSPC;
      done += taken;
    }
    if (error == 0) error = fs_.Truncate(c.handle, c.original_size);
    if (error == 0) error = fs_.Sync(c.handle);
  }
  // A file the channel made is taken back whole: as if it had never been opened.
  if (error == 0 && c.created) error = fs_.Remove(c.handle);
  Release(channel);
  if (error) throw Failure(TextOf(error, Stage::Write));
}

void Files::KeepTextBehindEndMark(int channel) {
  Channel& c = WritingChannel(channel);
  if (c.mode != FileMode::Append || c.modified || !c.held.empty()) throw Failure(kMisuse);
  if (c.write_pos >= c.original_size) return;
  const size_t from = static_cast<size_t>(c.write_pos - c.tail_start);
  size_t run = c.tail.size();  // where the run of 26s that ends the file begins
  while (run > from && c.tail[run - 1] == kEndMark) --run;
  if (run == from) return;  // only end marks behind the write position
  c.write_pos = run < c.tail.size() ? c.tail_start + static_cast<int64_t>(run) : c.original_size;
  c.start_pos = c.write_pos;
}

namespace {

constexpr size_t kScanBlock = 64 * 1024;

}  // namespace

void Files::ShowTextBehindEndMarks(int channel, char kept_as) {
  Channel& c = WritingChannel(channel);
  if (c.mode != FileMode::Append || c.modified || !c.held.empty() || kept_as == kEndMark) {
    throw Failure(kMisuse);
  }
  // The first 26 of the file, and where the run of 26s that closes it begins.
  int64_t first_mark = -1;
  int64_t run = 0;
  std::string block(kScanBlock, '\0');
  for (int64_t at = 0; at < c.original_size;) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block.size()), c.original_size - at));
    if (int error = fs_.Read(c.handle, at, block.data(), want, got)) {
      throw Failure(TextOf(error, Stage::Later));
    }
    if (got == 0) break;  // the file shrank meanwhile: what is there is all
    const std::string_view read(block.data(), got);
    if (first_mark < 0) {
      const size_t mark = read.find(kEndMark);
      if (mark != std::string_view::npos) first_mark = at + static_cast<int64_t>(mark);
    }
    const size_t last_text = read.find_last_not_of(kEndMark);
    if (last_text != std::string_view::npos) run = at + static_cast<int64_t>(last_text) + 1;
    at += static_cast<int64_t>(got);
  }
  c.kept_as = kept_as;
  c.inner_from = first_mark >= 0 && first_mark < run ? first_mark : run;
  c.inner_end = run;
  c.write_pos = run;
  c.start_pos = run;
}

int Files::KeepInnerMarks(Channel& c) {
  std::string block(kScanBlock, '\0');
  while (c.inner_from < c.inner_end) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block.size()), c.inner_end - c.inner_from));
    if (int error = fs_.Read(c.handle, c.inner_from, block.data(), want, got)) return error;
    if (got == 0) return EIO;  // the file shrank under the held channel
    block.resize(got);
    bool changed = false;
    for (size_t mark = block.find(kEndMark); mark != std::string::npos;
         mark = block.find(kEndMark, mark + 1)) {
      block[mark] = c.kept_as;
      changed = true;
    }
    for (size_t done = 0; changed && done < got;) {
      size_t taken = 0;
      const int64_t at = c.inner_from + static_cast<int64_t>(done);
      if (int error = fs_.Write(c.handle, at, block.data() + done, got - done, taken)) {
        return error;
      }
      if (taken == 0) return ENOSPC;
      done += std::min(taken, got - done);
    }
    if (changed) {
      c.inner_kept = true;
      c.modified = true;
      c.unsynced = true;
    }
    c.inner_from += static_cast<int64_t>(got);
    block.resize(kScanBlock);
  }
  return 0;
}

bool Files::MayExist(std::string_view name) {
  if (!IsAllowedName(name)) return true;
  bool exists = false;
  if (fs_.Exists(name, exists) != 0) return true;
  return exists;
}

int64_t Files::Position(int channel) const {
  const Channel& c = OpenChannel(channel);
  if (c.mode == FileMode::Input) return c.buffer_offset + static_cast<int64_t>(c.pos);
  return c.write_pos + static_cast<int64_t>(c.held.size());
}

int Files::NextByte(Channel& c) {
  if (!c.more_data) return -1;
  if (c.pos == c.count) {
    c.buffer_offset += static_cast<int64_t>(c.count);
    c.pos = 0;
    c.count = 0;
    size_t got = 0;
    if (int error = fs_.Read(c.handle, c.buffer_offset, c.buffer, kBlock, got)) {
      throw Failure(TextOf(error, Stage::Later));
    }
    c.count = std::min(got, kBlock);
    if (c.count == 0) {
      c.more_data = false;
      return -1;
    }
  }
  const auto byte = static_cast<unsigned char>(c.buffer[c.pos]);
  if (byte == kEndMark) {
    c.more_data = false;
    c.at_mark = true;
    return -1;
  }
  return byte;
}

bool Files::AtEnd(int channel) { return NextByte(InputChannel(channel)) < 0; }

bool Files::PassEndMark(int channel) {
  Channel& c = InputChannel(channel);
  NextByte(c);
  if (c.more_data || !c.at_mark) return false;
  ++c.pos;  // the 26 itself
  c.at_mark = false;
  c.more_data = true;
  return true;
}

std::string Files::ReadByte(int channel) {
  Channel& c = InputChannel(channel);
  const int byte = NextByte(c);
  if (byte < 0) throw InputPastEnd();
  ++c.pos;
  return std::string(1, static_cast<char>(byte));
}

std::string Files::ReadField(int channel, LineFeed line_feed) {
  FieldReader field(line_feed);
  FeedField(channel, field);
  if (field.Empty()) throw InputPastEnd();
  return field.Value();
}

void Files::FeedField(int channel, FieldReader& field) {
  Channel& c = InputChannel(channel);
  for (;;) {
    const int byte = NextByte(c);
    if (byte < 0) {
      field.EndOfContent();
      return;
    }
    const FieldReader::Step step = field.Feed(static_cast<unsigned char>(byte));
    if (step == FieldReader::Step::EndedBefore) return;
    ++c.pos;
    if (step == FieldReader::Step::Ended) return;
  }
}

}  // namespace qy
