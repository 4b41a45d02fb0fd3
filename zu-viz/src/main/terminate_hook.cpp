/*
 * Swaps the process's terminate handler for the life of a scope object. The displaced handler is
 * kept twice: in the object for putting it back, and in an atomic global because a terminate
 * handler takes no arguments.
 */
#include "main/terminate_hook.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace zuviz::cli {
namespace {

std::atomic<std::terminate_handler> g_previous_terminate{nullptr};

[[noreturn]] void broken_pipe_terminate_handler() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      // The process is ending anyway; a reader that left is not a failure.
      if (std::string_view(e.what()).find("Broken pipe") != std::string_view::npos) std::_Exit(0);
    } catch (...) {
    }
  }
  // Without an earlier handler, or if it returns, abort still ends the process.
  if (const std::terminate_handler previous = g_previous_terminate.load()) previous();
  std::abort();
}

}  // namespace

BrokenPipeTerminateScope::BrokenPipeTerminateScope() {
  previous_ = std::set_terminate(&broken_pipe_terminate_handler);
  g_previous_terminate.store(previous_);
}

BrokenPipeTerminateScope::~BrokenPipeTerminateScope() { std::set_terminate(previous_); }

}  // namespace zuviz::cli
