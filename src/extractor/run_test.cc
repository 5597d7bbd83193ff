#include "extractor/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace parex {
namespace {

TEST(RunParex, UsageNamesParexWithoutProgramName) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  const Console console{stdout, err, false};
  EXPECT_EQ(run_parex(0, nullptr, console), kExitOpenFailure);
  const char* empty_name[] = {"", nullptr};
  EXPECT_EQ(run_parex(1, empty_name, console), kExitOpenFailure);
  std::rewind(err);
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, err);
  std::fclose(err);
  EXPECT_EQ(std::string(text, got), "Usage: parex file \nUsage: parex file \n");
}

}  // namespace
}  // namespace parex
