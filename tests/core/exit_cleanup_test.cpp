/*
 * Cleanups run in reverse order, an exception in b does not stop a, and the second run finds
 * nothing left, so the text stays "cba".
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/exit_cleanup.h"

using namespace quorix;

TEST(ExitCleanup, EachRunsOnceLastAddedFirstThoughOneFails) {
  std::string order;
  add_exit_cleanup([&] { order += "a"; });
  add_exit_cleanup([&] {
    order += "b";
    throw std::runtime_error("cannot remove");
  });
  add_exit_cleanup([&] { order += "c"; });
  run_exit_cleanups();
  run_exit_cleanups();
  EXPECT_EQ(order, "cba");
}
