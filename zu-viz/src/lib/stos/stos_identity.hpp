// What the STOS compiled-program recogniser says about a file.
#pragma once

#include <optional>
#include <string>

namespace zuviz {

struct StosCompiledIdentity {
  std::string identity;                // "compiled" for a compiled STOS program
  std::optional<std::string> version;  // the compiler version read from the file
  friend bool operator==(const StosCompiledIdentity&, const StosCompiledIdentity&) = default;
};

}  // namespace zuviz
