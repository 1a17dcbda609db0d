#include "console/known_names.h"

#include <algorithm>
#include <cerrno>

namespace qy {

namespace {

unsigned char Folded(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 'A' && code <= 'Z' ? static_cast<unsigned char>(code + 32) : code;
}

// -1, 0 or 1 as `a` sorts before, with or after `b` with the case of a to z ignored.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = Folded(a[i]), y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Names that differ only in case are alike in every other byte, so their order here is
// their order on the disk, whatever form the bytes 128 to 255 take there.
bool Before(const std::string& a, const std::string& b) {
  const int folded = CompareFolded(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

}  // namespace

std::string KnownNames::Among(std::string_view name) const {
  const auto first = std::lower_bound(
      names_.begin(), names_.end(), name,
      [](const std::string& entry, auto want) { return CompareFolded(entry, want) < 0; });
  if (first == names_.end() || CompareFolded(*first, name) != 0) return "";
  // An entry of the exact name that did not open (a link to nothing, or one removed
  // since) is not stood in for by another case: the name is not found.
  for (auto at = first; at != names_.end() && CompareFolded(*at, name) == 0; ++at) {
    if (*at == name) return "";
  }
  return *first;
}

int KnownNames::Open(std::string_view name, FileAccess access, bool create, OpenedFile& opened) {
  if (create) return inner_.Open(name, access, create, opened);
  std::string found;
  bool known = false;  // the names had been read
  {
    const std::lock_guard<std::mutex> guard(guard_);
    known = read_;
    if (known) found = Among(name);
  }
  if (known) {
    // Another case of the name is known: opened at once, as the exact name was not
    // there when the names were read. Otherwise the exact name, which may have come since.
    return inner_.OpenExact(found.empty() ? name : std::string_view(found), access, opened);
  }
  const int exact = inner_.OpenExact(name, access, opened);
  if (exact != ENOENT) return exact;
  {
    const std::lock_guard<std::mutex> guard(guard_);
    if (!read_) {
      if (inner_.ListNames(names_) != 0) {
        names_.clear();
      } else {
        std::sort(names_.begin(), names_.end(), Before);
        read_ = true;
      }
    }
    if (!read_)
      return inner_.Open(name, access, false, opened);  // looked for as the one below does
    found = Among(name);
  }
  if (found.empty()) return ENOENT;
  return inner_.OpenExact(found, access, opened);
}

}  // namespace qy
