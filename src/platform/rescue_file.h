// The rescue file: typed bytes that the entry file would not take, written exactly as
// the entry would have held them (so appending the file to the entry puts the entry
// right), into a new file outside the data directory.
//
// - The places are tried in turn: the diary's state directory, $XDG_STATE_HOME/quillory
//   (by default ~/.local/state/quillory, made with mode 0700 when first needed, but
//   only beneath a home, or a $XDG_STATE_HOME, that exists); then
//   $HOME and the home directory of the user's passwd entry when it is another one;
//   then the temporary directory, $TMPDIR or /tmp. A place that refuses (missing, not
//   writable, full) passes the bytes on to the next; when none takes them, the reason
//   names each.
// - The name is quillory-rescue-<date>-<n>, n counting from 1; bytes of the date other
//   than letters, digits and - stand as _. A file of that name already there, in any
//   letter case, is never opened for writing: the next n is taken. The file is created
//   exclusively with mode 0600 (O_CREAT | O_EXCL, which never follows a symbolic link
//   and never opens a file that is there), so nothing earlier is ever overwritten,
//   nothing is written through a link another user left in a shared directory, and
//   nobody else can read it.
// - The file and its directory are synced before the path is handed back.
// - Every operating-system call goes through a FileSystem per place, so that tests can
//   make any of them fail.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"
#include "console/rescue.h"

namespace qy {

struct RescuePlace {
  std::string directory;  // as the user is told it
  FileSystem* fs;         // works in that directory
  // When not empty: the directory is made when first needed (mode 0700), with its
  // missing parents beneath this one, which must be a directory already. A home that is
  // absent for now (unmounted, a placeholder) is thus never made: the place is not
  // usable, and the bytes go on to the next.
  std::string made_under = {};
};

class RescueFile : public Rescue {
 public:
  static constexpr int kMaxNumber = 999;

  explicit RescueFile(std::vector<RescuePlace> places) : places_(std::move(places)) {}
  // The places of the user running the program: the state directory, the home
  // directories, the temporary directory.
  static std::unique_ptr<RescueFile> ForUser();
  // $XDG_STATE_HOME/quillory when that is an absolute path, else
  // <home>/.local/state/quillory of the first home directory; empty when there is none.
  static std::string StateDirectory();
  // The same, from home directories already looked up (the password entry is read once).
  static std::string StateDirectory(const std::vector<std::string>& homes);
  // The existing directory the state directory is made beneath: $XDG_STATE_HOME, or the
  // first home directory; empty when there is none.
  static std::string StateBase(const std::vector<std::string>& homes);
  // $TMPDIR when that is an absolute path, else /tmp.
  static std::string TemporaryDirectory();
  // $HOME (when set and not empty), then the passwd entry's home directory when that is
  // another directory.
  static std::vector<std::string> HomeDirectories();
  static std::string NameFor(std::string_view date, int number);

  RescueOutcome Save(std::string_view date, std::string_view bytes) override;

 private:
  // 0 when the bytes are in a new file of `place`, with `path` set; else the errno.
  static int SaveIn(const RescuePlace& place, std::string_view date, std::string_view bytes,
                    std::string& path);

  std::vector<RescuePlace> places_;
  std::vector<std::unique_ptr<FileSystem>> owned_;
};

// The user's rescue file with its places looked up only when bytes must be saved: the
// passwd entry (and whatever the name service reads for it) is not read at start-up,
// nor ever in a run that stores every byte.
class UserRescue : public Rescue {
 public:
  RescueOutcome Save(std::string_view date, std::string_view bytes) override;

 private:
  std::unique_ptr<RescueFile> file_;
};

}  // namespace qy
