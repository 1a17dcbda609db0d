// A writing visit run again and again with the first, second, third... file call
// failing, once with a fault that clears and once with one that persists, for each
// errno the seam offers. After every run: the index holds its old lines and at most one
// line for the date, whole; the entry keeps its old bytes; every typed byte is either
// in the entry file or handed back for a rescue copy.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "store/date_index.h"
#include "store/entry_file.h"
#include "support/files_fixture.h"

namespace qy::test {
namespace {

class StoreFaults : public FilesTest {
 protected:
  struct Visit {
    bool completed = false;
    std::string rescued;
  };

  // The writer's file work for one visit, each failure handled as the writer would:
  // a failure before typing ends the visit; one while typing is remembered and typing
  // goes on; at Esc the close is tried, and what still cannot be written is rescued.
  Visit WriteVisit(const std::string& date, const std::string& typed) {
    Visit visit;
    DateLookup lookup;
    try {
      lookup = LookUpDate(files, date);
      if (lookup == DateLookup::New) {
        if (AppendDateAndOpenEntry(files, date) == DateAppend::AlreadyListed) {
          OpenEntryForWriting(files, date, DateLookup::Listed);
        }
      } else {
        OpenEntryForWriting(files, date, lookup);
      }
    } catch (const Failure&) {
      files.Discard(kDiaryChannel);
      return visit;
    }
    for (char key : typed) {
      try {
        files.WriteText(kDiaryChannel, std::string(1, key), Ending::Stay);
      } catch (const Failure&) {
      }
    }
    try {
      files.CloseFile(kDiaryChannel);
      visit.completed = true;
    } catch (const Failure&) {
      if (files.IsOpen(kDiaryChannel)) {
        visit.rescued = files.TakeUnwritten(kDiaryChannel);
        files.Discard(kDiaryChannel);
      }
    }
    return visit;
  }
};

TEST_F(StoreFaults, EveryCallFailingInTurnLosesNothingAndListsTheDateOnce) {
  struct Scene {
    const char* name;
    std::string index;
    std::optional<std::string> entry;  // 01-15-93 before the visit
    std::string index_after;           // when the date's line is added
  };
  const std::vector<Scene> scenes = {
      {"a new date", "02-01-93\r\n", std::nullopt, "02-01-93\r\n01-15-93\r\n"},
      {"a new date over a final end mark", "02-01-93\r\n\x1a", std::nullopt,
       "02-01-93\r\n01-15-93\r\n"},
      {"a listed date", "02-01-93\r\n01-15-93\r\n", "old text ", "02-01-93\r\n01-15-93\r\n"},
      {"an unlisted file", "02-01-93", "old text ", "02-01-93\r\n01-15-93\r\n"},
  };
  std::string typed;
  for (int i = 0; i < 1100; ++i) typed.push_back(static_cast<char>('a' + i % 26));

  int runs = 0;
  int faults = 0;
  for (const Scene& scene : scenes) {
    for (int error : {ENOSPC, EIO, EACCES, EMFILE, EROFS, ENOENT}) {
      for (bool persist : {false, true}) {
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(testing::Message()
                       << scene.name << ", errno " << error
                       << (persist ? " persisting" : " clearing") << ", call " << nth);
          ASSERT_LT(nth, 200) << "the visit never ran to its end";
          for (const auto& name : dir.Names()) std::filesystem::remove(dir.PathOf(name));
          dir.Put(kDateIndexName, scene.index);
          if (scene.entry) dir.Put("01-15-93", *scene.entry);
          faulty.ResetCounts();
          faulty.FailCall(nth, error, persist);
          const Visit visit = WriteVisit("01-15-93", typed);
          const bool met_fault = faulty.Faults() > 0;
          faulty.Heal();
          ++runs;
          faults += met_fault ? 1 : 0;

          const std::string index = dir.Get(kDateIndexName).value_or("(none)");
          EXPECT_TRUE(index == scene.index || index == scene.index_after) << index;
          // No date listed without its entry file (unless the disk refuses taking the
          // line back too).
          if (index != scene.index && !persist) {
            EXPECT_TRUE(dir.Get("01-15-93").has_value());
          }
          const std::string old = scene.entry.value_or("");
          const std::string entry = dir.Get("01-15-93").value_or("");
          ASSERT_EQ(entry.substr(0, old.size()), old);
          const std::string stored = entry.substr(old.size()) + visit.rescued;
          EXPECT_TRUE(stored.empty() || stored == typed)
              << stored.size() << " of " << typed.size() << " bytes";
          if (visit.completed) {
            EXPECT_EQ(index, scene.index_after);
            EXPECT_EQ(entry, old + typed);
          }
          if (!met_fault) {
            EXPECT_TRUE(visit.completed);
            break;
          }
        }
      }
    }
  }
  // The figures of this run, for the record.
  std::printf("[ figures  ] %d visits, %d met an injected fault\n", runs, faults);
}

}  // namespace
}  // namespace qy::test
