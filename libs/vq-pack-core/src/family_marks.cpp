#include "family_marks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "vq/pack/bytes.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack::detail {
namespace {

enum class Place : std::uint8_t { Start, End };

struct Magic {
  std::string_view text;
  Place place;
  std::string_view family;
};

// Only magics whose family's detection tests them at that place: a file
// carrying one that detection then refused has lost what follows it (or,
// for the trailers, what precedes it).
constexpr std::array kMagics{
    Magic{"ICE!", Place::Start, "ice"},        Magic{"Ice!", Place::Start, "ice"},
    Magic{"SHE!", Place::Start, "ice"},        Magic{"TMM!", Place::Start, "ice"},
    Magic{"TSM!", Place::Start, "ice"},        Magic{"Ice!", Place::End, "ice"},
    Magic{"LZH!", Place::Start, "jam"},        Magic{"LZW!", Place::Start, "jam"},
    Magic{"ACE!", Place::Start, "jam"},        Magic{"FVL0", Place::Start, "jam"},
    Magic{"GR20", Place::Start, "jam"},        Magic{"MD10", Place::Start, "jam"},
    Magic{"LSD!", Place::Start, "automation"}, Magic{"AU5!", Place::Start, "automation"},
    Magic{"JEK!", Place::End, "jek"},
    Magic{"LSD!", Place::End, "lsd"},          Magic{"PP20", Place::Start, "powerpacker"},
    Magic{"RNC\x01", Place::Start, "rnc"},     Magic{"RNC\x02", Place::Start, "rnc"},
};

bool carries(ByteSpan input, const Magic& m) {
  if (input.size() < m.text.size()) return false;
  const ByteSpan at = m.place == Place::Start ? input.first(m.text.size()) : input.last(m.text.size());
  return std::ranges::equal(at, m.text, [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

// Bytekiller's data has no magic: its header gives the stream's length and
// the unpacked length. A stream longer than what follows the header, with
// an unpacked length that a trial could produce and that is no shorter
// than the stream, is the header of a cut-off file.
bool bytekiller_header_cut(ByteSpan input) {
  if (input.size() < 12) return false;
  const std::uint64_t packed = *bytes_read_be_u32(input, 0);
  const std::uint64_t unpacked = *bytes_read_be_u32(input, 4);
  return packed > 3 && packed + 12 > input.size() && unpacked >= packed && unpacked <= kTrialOutputLimit;
}

}  // namespace

std::optional<std::string_view> family_marked(ByteSpan input) {
  for (const Magic& m : kMagics) {
    if (carries(input, m)) return m.family;
  }
  if (bytekiller_header_cut(input)) return "bytekiller";
  return std::nullopt;
}

}  // namespace vq::pack::detail
