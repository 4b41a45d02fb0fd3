// The last word on an exception that escapes a thread of the run: a write
// that failed because the reader of standard output went away ("Broken
// pipe", exact letter case, in the exception's text) ends the process
// quietly with status 0; everything else goes to the handler that was in
// force before.
#pragma once

#include <exception>

namespace zuviz::cli {

// Installs the handler for its lifetime and puts the previous one back.
class BrokenPipeTerminateScope {
 public:
  BrokenPipeTerminateScope();
  ~BrokenPipeTerminateScope();
  BrokenPipeTerminateScope(const BrokenPipeTerminateScope&) = delete;
  BrokenPipeTerminateScope& operator=(const BrokenPipeTerminateScope&) = delete;

 private:
  std::terminate_handler previous_;
};

}  // namespace zuviz::cli
