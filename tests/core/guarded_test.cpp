/*
 * Checks that a Guarded value becomes poisoned once a scope holding its lock is left by an
 * exception, after which lock() gives an empty access.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarnel {
namespace {

TEST(Guarded, HolderLeavingByExceptionPoisonsTheValue) {
  Guarded<int> value;
  {
    auto access = value.lock();
    ASSERT_TRUE(access);
    **access = 5;
  }
  // Leaving the scope normally does not poison the value.
  EXPECT_FALSE(value.poisoned());
  try {
    auto access = value.lock();
    **access = 6;
    throw std::runtime_error("half done");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock());
}

}  // namespace
}  // namespace tarnel
