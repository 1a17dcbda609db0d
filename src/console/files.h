// The file layer: numbered channels (1 to 255) on plain sequential files in the
// current directory, each with a 512-byte transfer buffer; text written byte for byte,
// read back field by field or one byte at a time; byte 26 as the end mark of every
// read. A failed operation throws Failure with the text the user is shown.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"  // Ending

namespace qy {

class FileSystem;

enum class FileMode { Input, Output, Append };

class Files {
 public:
  explicit Files(FileSystem& fs);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  void OpenFile(FileMode mode, int channel, std::string_view name);
  // A channel that is not open is left alone without failure.
  void CloseFile(int channel);
  void CloseAll();
  // Ending NewLine adds 13 10; Stay adds nothing.
  void WriteText(int channel, std::string_view text, Ending ending);
  std::string ReadField(int channel);
  std::string ReadByte(int channel);
  bool AtEnd(int channel);
  bool IsOpen(int channel) const;

 private:
  struct Channel;
  FileSystem& fs_;
  std::unique_ptr<Channel> channels_[256];
};

}  // namespace qy
