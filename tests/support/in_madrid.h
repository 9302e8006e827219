// A test whose local days are Madrid's, a zone with daylight-saving changes: the zone is set for
// the test and cleared after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orbanel::test {

class InMadrid : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

}  // namespace orbanel::test
