// The Happy Computer Packer decoder, its packed-program form, and the
// operations of its one version.
#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/happy.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kEndOfStream = "unexpected end of bitstream";

}  // namespace

PackResult<unsigned> HappyBitReader::bit() {
  unsigned b = 0;
  if (!next(b)) return corrupt(blob_offset(), kEndOfStream);
  return b;
}

PackResult<HappyHeader> parse_happy_header(ByteSpan blob) {
  if (blob.size() < kHappyHeaderLen) return std::unexpected(PackError(HeaderTooShort{8, blob.size()}));
  const HappyHeader h{be32_at(blob, 0), be32_at(blob, 4)};
  if (h.packed_len < kHappyHeaderLen) return corrupt(4, "packed_len is smaller than the Happy header");
  if (h.packed_len > blob.size()) return corrupt(4, "packed_len exceeds blob size");
  return h;
}

// Each call appends one entry before it recurses, and the table is capped,
// so the depth never passes 512.
PackResult<std::uint16_t> read_happy_tree(HappyBitReader& reader, std::vector<HappyNode>& nodes) {
  if (nodes.size() >= kHappyMaxNodes) {
    return corrupt(reader.blob_offset(), "Huffman tree exceeds maximum node capacity (512)");
  }
  auto flag = reader.bit();
  if (!flag) return std::unexpected(std::move(flag.error()));
  const auto index = static_cast<std::uint16_t>(nodes.size());
  if (*flag == 1) {
    nodes.push_back(HappyNode{0, 0, 0, 0});
    auto zero = read_happy_tree(reader, nodes);
    if (!zero) return zero;
    auto one = read_happy_tree(reader, nodes);
    if (!one) return one;
    nodes[index].zero = *zero;
    nodes[index].one = *one;
    return index;
  }
  auto symbol = read_bits_msb_first(reader, 8);
  if (!symbol) return std::unexpected(std::move(symbol.error()));
  nodes.push_back(HappyNode{1, static_cast<std::uint8_t>(*symbol), 0, 0});
  return index;
}

PackResult<void> depack_happy_into(ByteSpan blob, std::span<std::uint8_t> destination) {
  auto h = parse_happy_header(blob);
  if (!h) return std::unexpected(std::move(h.error()));
  if (destination.size() != h->unpacked_len) {
    return corrupt(0, "destination slice length does not match unpacked length");
  }
  if (h->unpacked_len == 0) return {};
  HappyBitReader reader(blob.subspan(kHappyHeaderLen, h->packed_len - kHappyHeaderLen));
  std::vector<HappyNode> nodes;
  nodes.reserve(kHappyMaxNodes);
  auto root = read_happy_tree(reader, nodes);
  if (!root) return std::unexpected(std::move(root.error()));
  const HappyNode* const table = nodes.data();
  for (std::uint8_t& out : destination) {
    std::uint16_t at = *root;
    while (table[at].leaf == 0) {
      unsigned b = 0;
      if (!reader.next(b)) return corrupt(reader.blob_offset(), kEndOfStream);
      at = b != 0 ? table[at].one : table[at].zero;
    }
    out = table[at].symbol;
  }
  return {};
}

PackResult<ByteVec> depack_happy(ByteSpan blob, std::uint64_t limit) {
  auto h = parse_happy_header(blob);
  if (!h) return std::unexpected(std::move(h.error()));
  if (h->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{h->unpacked_len, limit}));
  ByteVec out(h->unpacked_len);
  auto done = depack_happy_into(blob, out);
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

PackResult<ByteVec> depack_happy(ByteSpan blob) { return depack_happy(blob, kDefaultDepackLimit); }

bool is_happy_prg(ByteSpan input) {
  if (input.size() < kHappyBlobAt + kHappyHeaderLen || !has_program_header(input)) return false;
  // Detection asks every input: the template is decoded once.
  static const PackResult<ByteVec> stub = happy_prg_stub();
  if (!stub) return false;
  if (!std::equal(input.begin() + 28, input.begin() + 44, stub->begin() + 28)) return false;
  return parse_happy_header(input.subspan(kHappyBlobAt)).has_value();
}

PackResult<ByteVec> depack_happy_prg(ByteSpan input, std::uint64_t limit) {
  if (!is_happy_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  return depack_happy(input.subspan(kHappyBlobAt), limit);
}

PackResult<ByteVec> depack_happy_prg(ByteSpan input) { return depack_happy_prg(input, kDefaultDepackLimit); }

PackResult<PackMetadata> identify_happy_prg(ByteSpan input, std::string_view version) {
  if (!is_happy_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, "happy", version, data < kHappyHeaderLen ? 0 : data - kHappyHeaderLen,
                          be32_at(input, kHappyBlobAt), kHappyBlobAt + kHappyHeaderLen);
}

// A bare blob is two lengths with nothing else to tell it from other
// bytes: its hit only counts when the format is named. Text is never one:
// four printable bytes read as the unpacked length are $21212121 or more,
// past the depack limit.
std::vector<DetectHit> detect_happy(ByteSpan input) {
  if (is_happy_prg(input)) return {DetectHit{"happy", "1_5", kHappyBlobAt, 0}};
  if (input.size() < kHappyHeaderLen) return {};
  const std::uint32_t unpacked = be32_at(input, 0);
  const std::uint32_t total = be32_at(input, 4);
  if (total >= kHappyHeaderLen && total <= input.size() && unpacked >= 1 && unpacked <= kDefaultDepackLimit) {
    return {DetectHit{"happy", "1_5", 0, 2}};
  }
  return {};
}

namespace {

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_happy_prg(input)) return identify_happy_prg(input, "1_5");
  auto h = parse_happy_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  // The container may stand before other bytes: its own length is what
  // it covers.
  PackMetadata m;
  m.packed_len = h->packed_len - kHappyHeaderLen;
  m.unpacked_len = h->unpacked_len;
  m.header_len = kHappyHeaderLen;
  m.version = "1_5";
  m.family = "happy";
  m.codec = "happy";
  m.input_len = h->packed_len;
  m.packer_metadata = HappyMetadata{h->unpacked_len, h->packed_len};
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t l = limit.value_or(kDefaultDepackLimit);
  if (is_happy_prg(input)) return depack_happy_prg(input, l);
  return depack_happy(input, l);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  bool prg = pack_options_prg_mode(settings);
  if (const auto* own = std::get_if<HappyOptions>(&settings.options)) prg = own->mode == PackMode::prg;
  if (prg) return pack_happy_prg(input);
  return pack_happy(input);
}

}  // namespace

const SingleVersionOps kHappyOps{identify, depack, pack};

}  // namespace vq::pack
