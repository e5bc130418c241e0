/*
 * Starts gmock, then runs either a requested child role or all tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/TestUtil.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (auto status = testutil::RunChildRole(argc, argv)) return *status;
  return RUN_ALL_TESTS();
}
