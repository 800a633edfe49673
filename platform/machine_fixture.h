// The fixture of the platform tests that run on a machine image: builds the image in a
// temporary folder, makes it the platform in use, and records trapped errors. Test-only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/emulated/machine.h"
#include "platform/os/platform.h"
#include "tests/machine_builder.h"
#include "tests/temp_dir.h"

namespace vornex::testing {

class PlatformMachineTest : public ::testing::Test {
 protected:
  struct LoggedError {
    std::string module, procedure, text;
  };

  void SetUp() override {
    previousSink_ = SetErrorLogSink([this](const std::string& text, int32_t,
                                           std::string_view module, std::string_view procedure) {
      errors_.push_back({std::string(module), std::string(procedure), text});
    });
  }
  void TearDown() override {
    os::UsePlatform(nullptr);
    SetErrorLogSink(previousSink_);
  }

  // A builder for this test's image (one per test).
  MachineBuilder Builder() { return MachineBuilder(dir_.Path() / "machine"); }
  // Opens the built image and makes it the platform in use.
  void Use(MachineBuilder& builder) {
    machine_ = builder.Open();
    os::UsePlatform(machine_);
  }
  void UseBaseline() {
    auto builder = Builder();
    builder.Baseline();
    Use(builder);
  }

  TempDir dir_;
  std::shared_ptr<emulated::Machine> machine_;
  std::vector<LoggedError> errors_;

 private:
  ErrorLogSink previousSink_;
};

}  // namespace vornex::testing
