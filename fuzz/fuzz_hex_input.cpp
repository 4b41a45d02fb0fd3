// The `--hex` reader on arbitrary text: a refusal has a message; accepted
// bytes written back as plain hex digits read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "main/input_acquire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = zuviz::cli::parse_hex_input(text);
  if (!bytes) {
    FUZZ_CHECK(!bytes.error().empty());
    return 0;
  }
  FUZZ_CHECK(!bytes->empty());
  FUZZ_CHECK(bytes->size() * 2 <= size);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string again;
  for (std::uint8_t b : *bytes) {
    again.push_back(kDigits[b >> 4]);
    again.push_back(kDigits[b & 15]);
  }
  const auto round_trip = zuviz::cli::parse_hex_input(again);
  FUZZ_CHECK(round_trip && *round_trip == *bytes);
  return 0;
}
