/*
 * Saves bytes to the first of several directories that will take them, and gathers one reason per
 * refusal. ForUser turns the environment and the passwd entry into an ordered list of places, each
 * with its own FileSystem; Save walks that list and lets SaveIn do the work in one place. SaveIn
 * reports plain errno values, which Save turns into text only when it moves on. UserRescue builds
 * the list at its first save and keeps it.
 */
#include "platform/rescue_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix_file_system.h"

namespace qy {

namespace {

// Device and inode are compared, so a symbolic link or a trailing slash does not make one
// directory look like two. When either cannot be examined they count as different, and both stay
// in the list.
bool SameDirectory(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first, second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The entry's strings lie in `buffer`, so the home is copied out on return, before the buffer
// goes. sysconf may give -1 for no fixed limit, hence the fallback size.
std::string PasswdHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

int IsDirectory(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// Makes `path` and its missing parents beneath `base`, each new one with mode 0700
// (then the umask). `base` is never made: when it is not a directory, its error.
int MakeDirectories(const std::string& base, const std::string& path) {
  if (int error = IsDirectory(base)) return error;
  if (path.compare(0, base.size(), base) != 0) return EINVAL;
  // Each turn makes one more level: with base /home/u and path /home/u/.local/state/quillory,
  // `part` is /home/u/.local, then /home/u/.local/state, then the whole path, where find gives
  // npos and the loop ends.
  for (size_t slash = base.size(); slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST above also covers a plain file of that name, so the last level is checked to be a
  // directory.
  return IsDirectory(path);
}

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string ReasonOf(const std::string& directory, int error) {
  if (error == EEXIST) {
    return directory + ": " + std::to_string(RescueFile::kMaxNumber) +
           " rescue files are there already";
  }
  return directory + ": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> RescueFile::HomeDirectories() {
  std::vector<std::string> directories;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') directories.emplace_back(home);
  const std::string passwd_home = PasswdHome();
  // Without this check a home reached by both ways would be tried, and named in the reason, twice.
  if (!passwd_home.empty() &&
      (directories.empty() || !SameDirectory(directories[0], passwd_home))) {
    directories.push_back(passwd_home);
  }
  return directories;
}

std::string RescueFile::StateDirectory() { return StateDirectory(HomeDirectories()); }

std::string RescueFile::StateBase(const std::vector<std::string>& homes) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (Absolute(state)) return state;
  return homes.empty() ? std::string() : homes[0];
}

// StateBase tests $XDG_STATE_HOME in the same way, so the suffix fits the base and the result
// begins with it, as MakeDirectories demands.
std::string RescueFile::StateDirectory(const std::vector<std::string>& homes) {
  const std::string base = StateBase(homes);
  if (base.empty()) return base;
  return base + (Absolute(std::getenv("XDG_STATE_HOME")) ? "/quillory" : "/.local/state/quillory");
}

std::string RescueFile::TemporaryDirectory() {
  const char* temporary = std::getenv("TMPDIR");
  return Absolute(temporary) ? temporary : "/tmp";
}

std::unique_ptr<RescueFile> RescueFile::ForUser() {
  std::vector<RescuePlace> places;
  std::vector<std::unique_ptr<FileSystem>> owned;
  // `places` holds bare pointers to objects that `owned` keeps alive. Moving the vector into the
  // RescueFile later leaves those objects where they are, so the pointers stay good.
  auto add = [&](const std::string& directory, const std::string& made_under) {
    owned.push_back(std::make_unique<PosixFileSystem>(directory));
    places.push_back({directory, owned.back().get(), made_under});
  };
  const std::vector<std::string> homes = HomeDirectories();
  if (const std::string state = StateDirectory(homes); !state.empty()) {
    add(state, StateBase(homes));
  }
  for (const std::string& directory : homes) add(directory, "");
  add(TemporaryDirectory(), "");
  auto rescue = std::make_unique<RescueFile>(std::move(places));
  rescue->owned_ = std::move(owned);
  return rescue;
}

RescueOutcome UserRescue::Save(std::string_view date, std::string_view bytes) {
  if (!file_) file_ = RescueFile::ForUser();
  return file_->Save(date, bytes);
}

// A date of 01/15/93 with number 2 gives quillory-rescue-01_15_93-2; a slash left in would make
// PosixFileSystem refuse the name.
std::string RescueFile::NameFor(std::string_view date, int number) {
  std::string name = "quillory-rescue-";
  for (char byte : date) {
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-';
    name.push_back(kept ? byte : '_');
  }
  return name + "-" + std::to_string(number);
}

int RescueFile::SaveIn(const RescuePlace& place, std::string_view date, std::string_view bytes,
                       std::string& path) {
  FileSystem& fs = *place.fs;
  if (!place.made_under.empty()) {
    if (int error = MakeDirectories(place.made_under, place.directory)) return error;
  }
  for (int number = 1; number <= kMaxNumber; ++number) {
    const std::string name = NameFor(date, number);
    bool exists = false;
    if (int error = fs.Exists(name, exists)) return error;
    if (exists) continue;
    OpenedFile opened;
    if (int error = fs.Open(name, FileAccess::Write, true, opened)) return error;
    if (!opened.created) {
      // Another file of that name appeared meanwhile: it is left alone.
      fs.Close(opened.handle);
      continue;
    }
    int error = 0;
    size_t done = 0;
    while (error == 0 && done < bytes.size()) {
      size_t taken = 0;
      error = fs.Write(opened.handle, static_cast<int64_t>(done), bytes.data() + done,
                       bytes.size() - done, taken);
      // A write that takes nothing yet reports no error would repeat this loop for ever; it counts
      // as a full disk.
      if (error == 0 && taken == 0) error = ENOSPC;
      done += std::min(taken, bytes.size() - done);
    }
    if (error == 0) error = fs.Sync(opened.handle);
    if (error == 0) error = fs.SyncDirectory(opened.handle);
    // Closed after a failure too, but the earliest error is the one reported.
    const int close_error = fs.Close(opened.handle);
    if (error == 0) error = close_error;
    // A part written before a failure stays: it is not taken back, and the next place
    // gets all the bytes again.
    if (error != 0) return error;
    path = opened.path;
    return 0;
  }
  // Every number is taken; ReasonOf words this error specially.
  return EEXIST;
}

RescueOutcome RescueFile::Save(std::string_view date, std::string_view bytes) {
  RescueOutcome outcome;
  if (places_.empty()) {
    outcome.reason = "no place for a rescue file is known";
    return outcome;
  }
  for (const RescuePlace& place : places_) {
    std::string path;
    const int error = SaveIn(place, date, bytes, path);
    if (error == 0) {
      outcome.saved = true;
      outcome.path = path;
      outcome.reason.clear();
      return outcome;
    }
    if (!outcome.reason.empty()) outcome.reason += "; ";
    outcome.reason += ReasonOf(place.directory, error);
  }
  return outcome;
}

}  // namespace qy
