// The built program against the typing path's map (console/key_path.h): its symbol
// table, read with nm, must show every function of the map, in the order of their
// places, with nothing else among them; in an optimised build the way up to the echo
// must fit on the two pages it is laid out for.
#include "console/key_path.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qy {
namespace {

struct Symbol {
  uint64_t address = 0;
  uint64_t size = 0;
  std::string name;  // demangled, parameters and clone suffixes left out
};

// The part of a demangled name before its parameters: "qy::Screen::PrintRun" of
// "qy::Screen::PrintRun(std::basic_string_view<...>) [clone .isra.0]".
std::string Bare(const std::string& demangled) {
  static constexpr std::string_view kAnonymous = "(anonymous namespace)";
  for (size_t i = 0; i < demangled.size(); ++i) {
    if (demangled[i] != '(') continue;
    if (demangled.compare(i, kAnonymous.size(), kAnonymous) == 0) {
      i += kAnonymous.size() - 1;
      continue;
    }
    return demangled.substr(0, i);
  }
  return demangled;
}

// The program's functions with a size, in the order of their addresses.
std::vector<Symbol> Functions(const std::string& binary, std::string& error) {
  std::vector<Symbol> symbols;
  const std::string command = "nm -n -S -C --defined-only '" + binary + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    error = "nm could not be run";
    return symbols;
  }
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (pclose(pipe) != 0) {
    error = "nm failed: " + output.substr(0, 300);
    return symbols;
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // "address size type name", the name with spaces of its own.
    std::istringstream fields(line);
    std::string address, size, type;
    if (!(fields >> address >> size >> type) || type.size() != 1) continue;
    if (type != "T" && type != "t" && type != "W" && type != "w") continue;
    std::string name;
    std::getline(fields, name);
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    symbols.push_back(
        {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16), Bare(name)});
  }
  return symbols;
}

TEST(KeyPath, TheProgramLaysThePathOutInTheOrderOfItsPlaces) {
  std::string error;
  const std::vector<Symbol> symbols = Functions(QY_BINARY, error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(symbols.empty());

  std::map<std::string, const KeyPathStop*> stops;
  for (const KeyPathStop& stop : kKeyPath) stops[std::string(stop.function)] = &stop;

  // Where each function of the map lies (a clone of one counts as it).
  std::map<std::string, size_t> found;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (stops.count(symbols[i].name) != 0 && found.count(symbols[i].name) == 0)
      found[symbols[i].name] = i;
  }
  size_t first = symbols.size();
  size_t last = 0;
  for (const KeyPathStop& stop : kKeyPath) {
    const auto at = found.find(std::string(stop.function));
    if (at == found.end()) {
      EXPECT_TRUE(stop.may_be_inlined) << stop.function << " is not in the program";
      continue;
    }
    first = std::min(first, at->second);
    last = std::max(last, at->second);
  }
  ASSERT_LT(first, symbols.size());

  // From the first to the last function of the map: only functions of the map, and
  // their places never go back.
  std::string_view place;
  for (size_t i = first; i <= last; ++i) {
    const auto stop = stops.find(symbols[i].name);
    if (stop == stops.end()) {
      ADD_FAILURE() << symbols[i].name << " lies among the path's functions but is not in "
                    << "console/key_path.h";
      continue;
    }
    EXPECT_GE(stop->second->place, place)
        << symbols[i].name << " (place " << stop->second->place << ") lies after place " << place;
    place = stop->second->place;
  }

#ifdef __OPTIMIZE__
  // The way up to the echo starts a page and ends within the next one.
  uint64_t echo_end = 0;
  for (size_t i = first; i <= last; ++i) {
    if (stops[symbols[i].name]->place <= kKeyPathEcho)
      echo_end = symbols[i].address + symbols[i].size;
  }
  const uint64_t start = symbols[first].address;
  EXPECT_EQ(start % 4096, 0u) << "the path's first function does not start a page";
  EXPECT_LE(echo_end - start, 2u * 4096) << "the way to the echo takes more than two pages";
#endif
}

}  // namespace
}  // namespace qy
