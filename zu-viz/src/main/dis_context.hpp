// The host bundle handed to every driver: the file system, the terminal and
// the environment. Drivers never touch the host any other way, so a test can
// run the whole tool against a scripted terminal, a mock environment and a
// folder of its own.
#pragma once

#include <memory>
#include <string>

namespace vq::fs {
class FileSystem;
class Environment;
}  // namespace vq::fs

namespace zuviz::cli {

class Terminal;

struct DisContext {
  std::shared_ptr<vq::fs::FileSystem> fs;
  std::shared_ptr<Terminal> terminal;
  std::shared_ptr<vq::fs::Environment> env;
};

// The host's file system, standard streams and environment. All three are
// stateless, so sharing them between drivers and threads is safe.
DisContext new_dis_context();

// "DisContext { .. }": the bundle's debug form hides its members, which
// carry nothing worth printing.
std::string dis_context_debug(const DisContext& context);

}  // namespace zuviz::cli
