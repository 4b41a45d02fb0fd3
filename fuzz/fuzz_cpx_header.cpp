// The CPX reader on arbitrary bytes: the 512-byte module header and the
// program behind it. A header that reads hands on a program that starts at
// its fixed place; a refusal carries a message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "input/cpx_header.hpp"
#include "input/sniff.hpp"
#include "input/tos_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)zuviz::looks_like_cpx_image(bytes);
  (void)zuviz::decode_atari_text(bytes, size < 64 ? size : 64);
  const auto header = zuviz::parse_cpx_header(bytes);
  if (!header) {
    FUZZ_CHECK(!header.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(size >= zuviz::kCpxMinimumSize);
  FUZZ_CHECK(header->program.data() == data + zuviz::kCpxProgramOffset);
  FUZZ_CHECK(header->program.size() == size - zuviz::kCpxProgramOffset);
  FUZZ_CHECK(header->set_only == ((header->flags & 1) != 0));
  (void)zuviz::parse_tos_program(header->program, 0x10000);
  return 0;
}
