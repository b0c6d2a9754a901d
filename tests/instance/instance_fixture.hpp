#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/data_dir.hpp"
#include "support/fixture.hpp"

namespace tarnel::test {

// A fresh data directory per test, as if the roaming data folder were a temporary folder.
class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = config::data_dir_under(root_);
    data_ = *data_dir_.folder;
  }
  std::filesystem::path instance(const std::string& id) const { return data_ / "instances" / id; }

  ScratchFolder scratch_;
  std::filesystem::path root_ = scratch_.path();
  config::DataDir data_dir_;    // what the application would hand the subsystems
  std::filesystem::path data_;  // its folder
};

}  // namespace tarnel::test
