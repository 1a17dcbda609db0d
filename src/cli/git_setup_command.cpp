// git-setup: makes the diary's folder, inside a git work tree, merge the diary's way. It
// adds to the folder's .gitattributes the lines that send the date index and the entries
// to the merge driver (only those not there yet), and registers the driver, this program's
// merge command, in the repository's config. Run again it changes nothing; outside a git
// work tree it refuses and writes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/git_tools.h"
#include "cli/text_output.h"

namespace qy::cli {

namespace {

constexpr char kDriverName[] = "quillory";
constexpr char kAttributesName[] = ".gitattributes";
// The index in any letter case, and every name of the shape of a date. -text: git never
// turns their line ends (13 10, or 13 alone in an entry) into others.
constexpr const char* kAttributeLines[] = {
    "[Qq][Yy][Dd][Aa][Tt][Ee][Ss].[Ll][Ss][Tt] merge=quillory -text",
    "\?\?-\?\?-\?\? merge=quillory -text",
};

// A line of what was done, on standard output.
void Tell(Command& command, const std::string& line) {
  command.c().out.Write(line);
  command.c().out.Write("\n");
}

}  // namespace

int GitSetupCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) {
    return command.UsageError("takes no arguments");
  }
  std::string inside;
  if (RunGit({"rev-parse", "--is-inside-work-tree"}, &inside, true) != 0 ||
      Trimmed(inside) != "true") {
    command.Complain(
        "refused: the diary's folder is not inside a git work tree (make one with 'git init', "
        "or name the folder with -C DIR)");
    return 1;
  }
  const std::optional<std::string> program = QuotedProgramPath();
  if (!program) {
    command.Complain("cannot tell where this program is");
    return 1;
  }

  struct stat status {};
  std::string attributes;
  if (lstat(kAttributesName, &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      command.Complain("refused: .gitattributes is not a regular file");
      return 1;
    }
    const std::optional<std::string> read = ReadWhole(kAttributesName);
    if (!read) {
      command.Complain(std::string(".gitattributes: ") + std::strerror(errno));
      return 1;
    }
    attributes = *read;
  } else if (errno != ENOENT) {
    command.Complain(std::string(".gitattributes: ") + std::strerror(errno));
    return 1;
  }
  // The lines the file has, each without its line end.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < attributes.size();) {
    size_t end = attributes.find('\n', start);
    if (end == std::string::npos) end = attributes.size();
    std::string_view line(attributes.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  std::string added;
  // A last line without its end gets one first.
  if (!attributes.empty() && attributes.back() != '\n') added.push_back('\n');
  bool adds = false;
  for (const char* line : kAttributeLines) {
    if (std::find(lines.begin(), lines.end(), std::string_view(line)) != lines.end()) continue;
    added.append(line);
    added.push_back('\n');
    adds = true;
  }
  if (adds) {
    const int fd =
        open(kAttributesName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    int error = fd < 0 ? errno : WriteAt(fd, added, lseek(fd, 0, SEEK_END));
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (fd >= 0) close(fd);
    if (error) {
      command.Complain(std::string(".gitattributes: ") + std::strerror(error));
      return 1;
    }
    Tell(command,
         std::string("wrote .gitattributes: the date index and the entries merge=") + kDriverName);
  } else {
    Tell(command, "kept .gitattributes: it names the diary's files already");
  }

  const std::string driver = *program + " merge %O %A %B %P";
  const std::string key = std::string("merge.") + kDriverName + ".driver";
  std::string current;
  RunGit({"config", "--get", key}, &current, true);
  if (Trimmed(current) == driver) {
    Tell(command, "kept " + key + " in the repository's config");
    command.c().out.Flush();
    return 0;
  }
  if (RunGit({"config", std::string("merge.") + kDriverName + ".name",
              "the diary's merge: entries and the date index only grow at their end"},
             nullptr) != 0 ||
      RunGit({"config", key, driver}, nullptr) != 0) {
    command.Complain("git config failed");
    return 1;
  }
  Tell(command, "set " + key + " in the repository's config: " +
                    SafeText(driver, command.c().locale, command.c().charset));
  command.c().out.Flush();
  return 0;
}

}  // namespace qy::cli
