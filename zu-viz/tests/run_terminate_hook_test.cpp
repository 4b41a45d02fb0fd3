#include "main/terminate_hook.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

namespace zuviz::cli {
namespace {

[[noreturn]] void escape_from_thread(const std::string& what) {
  BrokenPipeTerminateScope scope;
  // An exception that leaves a thread's function ends the process through
  // the terminate handler, as one escaping a spinner or worker thread would.
  std::thread([what] { throw std::runtime_error(what); }).join();
  std::abort();
}

TEST(RunTerminateHook, BrokenPipeEndsQuietlyOtherwiseThePreviousHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(escape_from_thread("failed printing to stdout: Broken pipe (os error 32)"),
              ::testing::ExitedWithCode(0), "");
  // The test is case-sensitive: this text is not the host's broken pipe.
  EXPECT_EXIT(escape_from_thread("broken pipe"), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(escape_from_thread("disk full"), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace zuviz::cli
