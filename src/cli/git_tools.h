// What the commands that keep a diary on several machines share: whole files read and
// written, and git run as a program (never through a shell).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy::cli {

// The whole of a file, or none with errno set. A symbolic link is not followed.
std::optional<std::string> ReadWhole(const std::string& path);
// Writes all of `bytes` at `offset` of `fd`; 0 or an errno value.
int WriteAt(int fd, std::string_view bytes, off_t offset);
// Replaces the content of the file at `path` by `bytes`; 0 or an errno value. Not synced:
// for git's own files, which git reads back at once and keeps itself.
int Replace(const std::string& path, std::string_view bytes);

// Runs git with `arguments` in the current directory: its exit status (-1 when it could
// not be run), its standard output in `out` when given. Its standard error goes to the
// program's unless `quiet`.
int RunGit(const std::vector<std::string>& arguments, std::string* out, bool quiet = false);
// `text` without the line ends at its end.
std::string Trimmed(std::string text);
// The program's own path, quoted for the shell that git runs a merge driver through.
std::optional<std::string> QuotedProgramPath();

}  // namespace qy::cli
