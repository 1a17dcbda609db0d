/*
 * Runs three workloads through Files, over a counting layer in front of the real file system:
 * typing into a new entry, appending to a 10 MB one, and looking up an absent date in a large
 * index. They share one set of counters, so these are reset before each measured step and read
 * after it. The big files are prepared with plain streams, around the counters, and so add nothing
 * to the figures.
 */
#include "file_layer_bench.h"

#include <sys/stat.h>

#include <fstream>

#include "console/files.h"
#include "platform/posix_file_system.h"
#include "pty_child.h"
#include "store/date_index.h"
#include "support/faulty_file_system.h"

namespace qy::bench {

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

FileLayerFigures MeasureFileLayer(const std::string& scratch) {
  FileLayerFigures figures;
  const std::string dir = scratch + "/file-layer";
  mkdir(dir.c_str(), 0700);
  try {
    PosixFileSystem posix(dir);
    FaultyFileSystem counted(posix);
    Files files(counted);

    // 1000 keys typed into a new entry.
    counted.ResetCounts();
    files.OpenFile(FileMode::Output, 1, "01-01-01");
    for (int i = 0; i < 1000; ++i)
      files.WriteText(1, std::string(1, static_cast<char>('a' + i % 26)), Ending::Stay);
    // Closed before the count is read, so that a write made by the close is included.
    files.CloseFile(1);
    figures.writes_for_1000_bytes = counted.Calls(FsCall::Write);

    // A 10 MB entry: opening it for append, then 1000 keys behind its text.
    std::string big(10 * 1024 * 1024, 'x');
    // Rows of 71 letters and a carriage return; the last 40 bytes have none, so the append starts
    // mid-line.
    for (size_t i = 71; i < big.size(); i += 72) big[i] = 13;
    WriteBytes(dir + "/02-02-02", big);
    counted.ResetCounts();
    files.OpenFile(FileMode::Append, 1, "02-02-02");
    figures.append_open_bytes_read = counted.BytesRead();
    figures.append_open_largest_read = static_cast<int64_t>(counted.LargestRead());
    // Drops the calls made by the open, leaving only those of typing and closing.
    counted.ResetCounts();
    for (int i = 0; i < 1000; ++i) files.WriteText(1, "k", Ending::Stay);
    files.CloseFile(1);
    figures.writes_for_1000_appended = counted.Calls(FsCall::Write);

    // The writer's lookup over a 100,000-date index that does not list the date.
    std::string index;
    index.reserve(1'000'000);
    char date[16];
    for (int i = 0; i < 100'000; ++i) {
      // Ten bytes a date, from 20-00-00 to 29-99-99, so 12-31-99 can match none.
      snprintf(date, sizeof date, "%02d-%02d-%02d\r\n", 20 + i / 10000, (i / 100) % 100, i % 100);
      index += date;
    }
    WriteBytes(dir + "/qydates.lst", index);
    figures.lookup_index_bytes = static_cast<int64_t>(index.size());
    counted.ResetCounts();
    const int64_t start = NowNs();
    const DateLookup found = LookUpDate(files, "12-31-99");
    figures.lookup_ms = static_cast<double>(NowNs() - start) / 1e6;
    figures.lookup_bytes_read = counted.BytesRead();
    figures.lookup_largest_read = static_cast<int64_t>(counted.LargestRead());
    if (found != DateLookup::New) figures.error = "the lookup found a date the index does not hold";
  } catch (const Failure& failure) {
    // Figures taken before the failure stay; later ones keep their -1.
    figures.error = failure.Text();
  }
  return figures;
}

}  // namespace qy::bench
