// The file layer measured in-process, through the counting seam (FaultyFileSystem in
// front of the real file system): how many operating-system calls typed text costs,
// how much an append reads to find its place, how the date index lookup reads.
#pragma once

#include <cstdint>
#include <string>

namespace qy::bench {

struct FileLayerFigures {
  int writes_for_1000_bytes = -1;       // 1000 one-byte WriteText calls, then the close
  int writes_for_1000_appended = -1;    // the same onto a 10 MB file opened for append
  int64_t append_open_bytes_read = -1;  // opening a 10 MB file for append
  int64_t append_open_largest_read = -1;
  int64_t lookup_index_bytes = -1;  // a 100,000-date index
  int64_t lookup_bytes_read = -1;   // the lookup of a date it does not list
  int64_t lookup_largest_read = -1;
  double lookup_ms = -1;
  std::string error;  // set when it could not measure
};

// Works in a fresh directory under `scratch`.
FileLayerFigures MeasureFileLayer(const std::string& scratch);

}  // namespace qy::bench
