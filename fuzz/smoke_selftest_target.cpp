// A fuzz target with planted faults, for the smoke driver's own test: an
// input starting "BAD" breaks a promise, one starting "LOOP" never ends.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto starts = [&](const char* s) { return size >= std::strlen(s) && std::memcmp(data, s, std::strlen(s)) == 0; };
  FUZZ_CHECK(!starts("BAD"));
  if (starts("LOOP")) {
    for (volatile bool forever = true; forever;) {
    }
  }
  return 0;
}
