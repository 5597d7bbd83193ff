/*
 * Checks that a command line lacking a usable program name still gets a usage line and the
 * open-failure status.
 */
#include "extractor/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "unit_scratch.h"

namespace parex {
namespace {

TEST(RunParex, UsageNamesParexWithoutProgramName) {
  const CapturedStream err;
  ASSERT_NE(err.stream, nullptr);
  const Console console{stdout, err.stream, false};
  EXPECT_EQ(run_parex(0, nullptr, console).status, kExitOpenFailure);
  const char* empty_name[] = {"", nullptr};
  EXPECT_EQ(run_parex(1, empty_name, console).status, kExitOpenFailure);
  // Both runs share one captured stream, so the expected text holds two lines.
  EXPECT_EQ(err.text(), "Usage: parex file \nUsage: parex file \n");
}

}  // namespace
}  // namespace parex
