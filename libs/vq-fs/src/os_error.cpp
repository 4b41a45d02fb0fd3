#include "os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace vq::fs::detail {

std::string os_error_description(int code) {
  // strerror is not thread-safe; the GNU strerror_r returns a pointer that is
  // either the static table entry or `buf`.
  char buf[256];
  const char* text = ::strerror_r(code, buf, sizeof buf);
  return text != nullptr ? std::string(text) : fmt::format("Unknown error {}", code);
}

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", os_error_description(code), code);
}

}  // namespace vq::fs::detail
