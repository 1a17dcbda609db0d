// import FILE: restores what `export --format=json` wrote into the diary. Each object's
// stored bytes ("bytes", base64) go into the entry of its date the way a writing visit
// adds to it (store/entry_file.h): a date the diary has no entry for gets its index
// line and an entry file of exactly those bytes, so a diary that was empty ends with
// the same index and entry files as the one exported; a date it has gets them added at
// the end, as a later visit. A date the file holds twice with the same bytes (an index
// that listed it twice) is restored once. One line on standard output says what was
// done for each date.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "console/cp437.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/utf8.h"
#include "store/channels.h"
#include "store/entry_date.h"
#include "store/entry_file.h"

namespace qy::cli {

namespace {

std::optional<std::string> FromBase64(std::string_view text) {
  std::array<int, 256> value;
  value.fill(-1);
  const std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < digits.size(); ++i) value[static_cast<unsigned char>(digits[i])] = int(i);
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const int pad = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
    unsigned bits = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int v =
          i >= 4 - static_cast<size_t>(pad) ? 0 : value[static_cast<unsigned char>(text[at + i])];
      if (v < 0) return std::nullopt;
      bits = bits << 6 | static_cast<unsigned>(v);
    }
    bytes.push_back(static_cast<char>(bits >> 16));
    if (pad < 2) bytes.push_back(static_cast<char>(bits >> 8 & 255));
    if (pad < 1) bytes.push_back(static_cast<char>(bits & 255));
  }
  return bytes;
}

// The file's whole text: FILE as named (relative to where the program was started), or
// the standard input for "-". Empty with `error` set when it cannot be read.
std::string ReadAll(const CommandContext& c, const std::string& name, std::string& error) {
  const int fd = name == "-" ? dup(c.in) : openat(c.caller_dir, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = strerror(errno);
    return "";
  }
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = strerror(errno);
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// A date as the export wrote it (UTF-8, its glyphs as themselves) in code page 437.
std::optional<std::string> DateOf(const std::string& utf8) {
  std::string cp437;
  for (size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> point = NextCodePoint(utf8, at);
    const std::optional<uint8_t> code = point ? CodeOf(*point) : std::nullopt;
    if (!code) return std::nullopt;
    cp437.push_back(static_cast<char>(*code));
  }
  return cp437;
}

}  // namespace

int ImportCommand(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{nullptr, 0, nullptr, 0}};
  Options options(arguments);
  if (const int letter = options.Next(":", kLong); letter != -1) {
    return command.UsageError(Problem(letter, options));
  }
  const std::vector<std::string> rest = options.Rest();
  if (rest.empty()) return command.UsageError("a FILE is needed (what export --format=json wrote)");
  if (rest.size() > 1) return command.UsageError("unexpected argument '" + rest[1] + "'");
  CommandContext& c = command.c();
  std::string error;
  const std::string text = ReadAll(c, rest[0], error);
  if (!error.empty()) {
    command.Trouble(rest[0] + ": " + error);
    return 1;
  }
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_array()) {
    command.Trouble(rest[0] + ": not what export --format=json writes (a JSON array of entries)");
    return 1;
  }

  Files files(c.direct != nullptr ? *c.direct : c.fs);
  std::set<std::pair<std::string, std::string>> restored;  // date and bytes, this run
  size_t number = 0;
  for (const nlohmann::json& entry : document) {
    ++number;
    const auto field = [&](const char* name) -> const std::string* {
      if (!entry.is_object() || !entry.contains(name) || !entry[name].is_string()) return nullptr;
      return entry[name].get_ptr<const std::string*>();
    };
    const std::string* date_field = field("date");
    const std::string* bytes_field = field("bytes");
    const std::optional<std::string> date = date_field ? DateOf(*date_field) : std::nullopt;
    if (!date || !IsUsableEntryDate(*date)) {
      command.Trouble("entry " + std::to_string(number) + ": no date an entry can have; left out");
      continue;
    }
    const std::string shown = command.Shown(*date);
    const std::optional<std::string> bytes = bytes_field ? FromBase64(*bytes_field) : std::nullopt;
    if (!bytes) {
      command.Trouble(shown + ": no stored bytes (\"bytes\") to restore; left out");
      continue;
    }
    if (!restored.emplace(*date, *bytes).second) {
      c.out.Write(shown + ": listed again, with the same text; restored once\n");
      continue;
    }
    try {
      const DateLookup found = OpenEntryForVisit(files, *date);
      files.WriteText(kDiaryChannel, *bytes, Ending::Stay);
      files.Sync(kDiaryChannel);
      files.CloseFile(kDiaryChannel);
      c.out.Write(shown + (found == DateLookup::New
                               ? ": restored (" + std::to_string(bytes->size()) + " bytes)\n"
                               : ": appended as a later visit (" + std::to_string(bytes->size()) +
                                     " bytes)\n"));
    } catch (const Failure& failure) {
      files.Discard(kDiaryChannel);
      command.Trouble(shown + ": " +
                      (failure.Text() == "Permission denied"
                           ? std::string("the entry is being written by another diary")
                           : failure.Text()) +
                      "; not restored");
    }
  }
  c.out.Flush();
  return command.tally().trouble ? 1 : 0;
}

}  // namespace qy::cli
