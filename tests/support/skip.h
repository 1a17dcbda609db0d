// QY_SKIP() << "why": a test that cannot run here (a tool or a facility it needs is
// missing) is skipped, as by GoogleTest's own skip, except in CI (CI=true), where
// `sh tools/setup.sh test` has installed every tool the tests need and a skip can only
// mean a missing install step: there it fails, with the same message.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qy::test {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace qy::test

#define QY_SKIP()                                                                      \
  return GTEST_MESSAGE_(::qy::test::InCi() ? "not run, and CI=true needs it run" : "", \
                        ::qy::test::InCi() ? ::testing::TestPartResult::kFatalFailure  \
                                           : ::testing::TestPartResult::kSkip)
