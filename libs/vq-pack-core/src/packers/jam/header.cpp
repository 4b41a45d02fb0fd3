#include <array>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

struct MethodRow {
  std::uint32_t magic;
  JamMethod method;
};
constexpr std::array<MethodRow, 5> kMethods = {{
    {0x4C5A4821, JamMethod::Lzh},   // "LZH!"
    {0x4C5A5721, JamMethod::Lzw},   // "LZW!"
    {0x4C534421, JamMethod::V2},     // "LSD!"
    {0x4155544D, JamMethod::Autm}, // "AUTM"
    {0x49636521, JamMethod::Ice},   // "Ice!"
}};

}  // namespace

std::optional<JamMethod> jam_member_method(ByteSpan input) {
  auto magic = bytes_read_be_u32(input, 0);
  if (!magic) return std::nullopt;
  for (const MethodRow& row : kMethods) {
    if (row.magic == *magic) return row.method;
  }
  return std::nullopt;
}

PackResult<JamHeader> parse_jam_header(ByteSpan input) {
  const auto method = jam_member_method(input);
  if (!method) return std::unexpected(PackError(MagicMismatch{0}));
  auto a = bytes_read_be_u32(input, 4);
  if (!a) return std::unexpected(a.error());
  auto b = bytes_read_be_u32(input, 8);
  if (!b) return std::unexpected(b.error());

  // Each method keeps its lengths in its own places; E is the stream's end.
  std::uint64_t unpacked = *a;
  std::uint64_t end = 0;
  switch (*method) {
    case JamMethod::Lzh: end = std::uint64_t{*b} + 12; break;
    case JamMethod::Lzw: end = *b; break;
    case JamMethod::V2:
    case JamMethod::Autm: end = std::uint64_t{*b} + 4; break;
    case JamMethod::Ice:
      end = *a;
      unpacked = *b;
      break;
  }
  if (end < 12) return std::unexpected(PackError(CorruptInput{8, "packed end precedes packed start"}));
  if (end > input.size()) {
    return std::unexpected(
        PackError(CorruptInput{*method == JamMethod::Ice ? 4u : 8u, "packed length exceeds blob size"}));
  }
  return JamHeader{unpacked, 12, end, *method};
}

}  // namespace vq::pack
