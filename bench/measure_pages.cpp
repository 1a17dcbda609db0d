// Pages: the reader on a 10 MB entry, the listing on a 100,000-date index, and the
// date lookup, with the peak memory of each.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_stats.h"
#include "runner.h"

namespace qy::bench {
namespace {
// ---------------------------------------------------------------------------------
// Pages: the reader on a 10 MB entry, the listing on a 100,000-date index

// Entry lines as the reader shows them, one to a row: "L0000001" and filler, then Enter.
std::string EntryLabel(int line) {
  char label[16];
  snprintf(label, sizeof label, "L%07d", line);
  return label;
}

std::string EntryText(size_t at_least) {
  std::string text;
  text.reserve(at_least + 80);
  for (int line = 1; text.size() < at_least; ++line) {
    std::string row = EntryLabel(line) + " ";
    while (row.size() < 70)
      row += static_cast<char>('a' + (row.size() + static_cast<size_t>(line)) % 26);
    text += row;
    text += '\r';
  }
  return text;
}

// Dates that are never today's: their first field runs from 20 to 29.
std::string IndexDate(int i) {
  char date[16];
  snprintf(date, sizeof date, "%02d-%02d-%02d", 20 + (i / 10000) % 10, (i / 100) % 100, i % 100);
  return date;
}

std::string IndexText(int dates) {
  std::string text;
  text.reserve(static_cast<size_t>(dates) * 10);
  for (int i = 0; i < dates; ++i) text += IndexDate(i) + "\r\n";
  return text;
}

struct PageData {
  std::string tiny_entry;   // about 1 KB
  std::string small_entry;  // a few pages
  std::string big_entry;    // 10 MB
  std::string small_index;  // a few pages
  std::string big_index;    // 100,000 dates
};

PageData MakePageData(Scratch& scratch, const Options& options) {
  const std::string dir = scratch.NewDir("data");
  PageData data{dir + "/tiny", dir + "/small", dir + "/big", dir + "/small.lst", dir + "/big.lst"};
  WriteAll(data.tiny_entry, EntryText(1000));
  WriteAll(data.small_entry,
           EntryText(static_cast<size_t>(18 + 19 * (options.page_turns + 1)) * 71));
  WriteAll(data.big_entry, EntryText(10 * 1000 * 1000));
  WriteAll(data.small_index, IndexText(90 * (options.page_turns + 1) + 45));
  WriteAll(data.big_index, IndexText(100000));
  return data;
}

std::string DirWith(Scratch& scratch, const std::string& label, const std::string& source,
                    const std::string& name, bool copy) {
  const std::string dir = scratch.NewDir(label);
  const std::string target = dir + "/" + name;
  if (copy || link(source.c_str(), target.c_str()) != 0) {
    std::filesystem::copy_file(source, target);
  }
  return dir;
}

// From a first page shown: `turns` page turns, each timed from the key to
// `page_shown(turn)`, then the peak memory, and the program stopped.
bool TurnPages(PtyChild& child, const std::string& what, int turns,
               const std::function<bool(int turn)>& page_shown, std::vector<double>& page_ms,
               double& peak_kb) {
  child.Settle(50);
  for (int turn = 1; turn <= turns; ++turn) {
    const int64_t ns = child.TimedUntil(
        " ", [&] { return page_shown(turn); }, kWaitMs);
    if (ns < 0) {
      Note(what + ": page " + std::to_string(turn + 1) + " never came\n" + child.Dump());
      return false;
    }
    page_ms.push_back(static_cast<double>(ns) / 1e6);
    child.Settle(20);
  }
  peak_kb = static_cast<double>(PeakKb(child.Pid()));
  child.Stop();
  return true;
}

// The reader: the first page, then `turns` page turns, each timed from the key to the
// page's last row drawn. The first page holds 18 lines (rows 3 to 20), later ones 19.
bool ReadPages(const Subject& diary, const std::string& dir, int turns,
               std::vector<double>& page_ms, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("r");
  if (!child->WaitForText(13, 31, kDatePrompt, kWaitMs)) return false;
  child->Send("y");
  if (!child->WaitFor(
          [&] {
            return child->Text(20, 1, 8) == EntryLabel(18) &&
                   child->RowHas(22, "Press a key for next page....");
          },
          kWaitMs)) {
    Note("reader: no first page\n" + child->Dump());
    return false;
  }
  return TurnPages(
      *child, "reader", turns,
      [&](int turn) { return child->Text(20, 1, 8) == EntryLabel(18 + 19 * turn); }, page_ms,
      peak_kb);
}

// The listing: 90 dates to a page, five to a row from row 3; a page's last date stands
// in row 20, column 57.
bool ListPages(const Subject& diary, const std::string& dir, int turns,
               std::vector<double>& page_ms, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("l");
  if (!child->WaitFor(
          [&] {
            return child->Text(20, 57, 8) == IndexDate(89) &&
                   child->RowHas(22, "Press A Key For Next Page....");
          },
          kWaitMs)) {
    Note("listing: no first page\n" + child->Dump());
    return false;
  }
  return TurnPages(
      *child, "listing", turns,
      [&](int turn) { return child->Text(20, 57, 8) == IndexDate(90 * (turn + 1) - 1); }, page_ms,
      peak_kb);
}

// The reader on an entry of one page: peak memory at "End Of File".
bool ReadShort(const Subject& diary, const std::string& dir, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("r");
  if (!child->WaitForText(13, 31, kDatePrompt, kWaitMs)) return false;
  child->Send("y");
  if (!child->WaitForText(22, 30, "End Of File..Press a key....", kWaitMs)) return false;
  peak_kb = static_cast<double>(PeakKb(child->Pid()));
  child->Stop();
  return true;
}

// The writer's lookup: from the key that accepts the date to "New File ." shown.
bool LookUp(const Subject& diary, const std::string& dir, double& ms, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("w");
  if (!child->WaitForText(13, 31, kDatePrompt, kWaitMs)) return false;
  child->Settle(50);
  const int64_t ns = child->TimedUntil(
      "y", [&] { return child->Text(18, 36, 10) == "New File ."; }, kWaitMs);
  if (ns < 0) return false;
  ms = static_cast<double>(ns) / 1e6;
  if (!child->WaitForText(22, 23, kTypingLine, kWaitMs)) return false;
  peak_kb = static_cast<double>(PeakKb(child->Pid()));
  child->Stop();
  return true;
}

}  // namespace

void MeasurePages(const Subject& diary, const Options& options, Scratch& scratch,
                  DiaryFigures& figures) {
  const PageData data = MakePageData(scratch, options);
  const std::string today = TodayEntryDate();
  for (int round = 0; round < options.rounds; ++round) {
    double kb = NAN;
    if (ReadPages(diary, DirWith(scratch, "read-small", data.small_entry, today, false),
                  options.page_turns, figures.page_ms["reader, small entry"], kb)) {
      figures.peak_kb["reader, small entry"].push_back(kb);
    }
    if (ReadPages(diary, DirWith(scratch, "read-big", data.big_entry, today, false),
                  options.page_turns, figures.page_ms["reader, 10 MB entry"], kb)) {
      figures.peak_kb["reader, 10 MB entry"].push_back(kb);
    }
    if (ReadShort(diary, DirWith(scratch, "read-tiny", data.tiny_entry, today, false), kb)) {
      figures.peak_kb["reader, 1 KB entry"].push_back(kb);
    }
    if (ListPages(diary, DirWith(scratch, "list-small", data.small_index, "qydates.lst", false),
                  options.page_turns, figures.page_ms["listing, small index"], kb)) {
      figures.peak_kb["listing, small index"].push_back(kb);
    }
    if (ListPages(diary, DirWith(scratch, "list-big", data.big_index, "qydates.lst", false),
                  options.page_turns, figures.page_ms["listing, 100,000 dates"], kb)) {
      figures.peak_kb["listing, 100,000 dates"].push_back(kb);
    }
    double ms = NAN;
    if (LookUp(diary, DirWith(scratch, "lookup-small", data.small_index, "qydates.lst", true), ms,
               kb)) {
      figures.lookup_ms["small index"].push_back(ms);
      figures.peak_kb["writer, small index"].push_back(kb);
    }
    if (LookUp(diary, DirWith(scratch, "lookup-big", data.big_index, "qydates.lst", true), ms,
               kb)) {
      figures.lookup_ms["100,000 dates"].push_back(ms);
      figures.peak_kb["writer, 100,000 dates"].push_back(kb);
    }
  }
}

}  // namespace qy::bench
