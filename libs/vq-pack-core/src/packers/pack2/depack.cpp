#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/pack2.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kPack2EndSymbol = 256;
constexpr unsigned kPack2MaxDepth = 24;
constexpr std::uint16_t kPack2OldNodeLimit = 1024;

bool pack2_magic_at(ByteSpan input, std::uint64_t at) {
  return input.size() >= at + 2 && input[at] == 0x1F && (input[at + 1] == 0x1E || input[at + 1] == 0x1F);
}

}  // namespace

bool is_pack2_prg(ByteSpan input) {
  return input.size() >= kPack2ProgramStream + 2 && has_program_header(input) &&
         pack2_magic_at(input, kPack2ProgramStream);
}

namespace {

std::uint16_t pack2_le16(ByteSpan input, std::uint64_t at) {
  return static_cast<std::uint16_t>(input[at] | (input[at + 1] << 8));
}

// The declared size, in the byte order of the stream's form.
std::uint32_t pack2_declared_size(ByteSpan stream) {
  if (stream[1] == 0x1E) return be32_at(stream, 2);
  return (std::uint32_t{pack2_le16(stream, 2)} << 16) | pack2_le16(stream, 4);
}

std::unexpected<PackError> pack2_corrupt(std::uint64_t offset, std::string_view text) { return corrupt(offset, text); }

// The decoding tree: node 0 is the root; children are appended as codes are
// inserted.
class Pack2Tree {
 public:
  Pack2Tree() { nodes_.push_back({}); }

  // From the root along the code's bits, highest first, appending what is
  // missing; the last node becomes a leaf (a later insert overwrites it).
  void insert(unsigned length, std::uint32_t code, std::uint16_t symbol) {
    std::uint32_t at = 0;
    for (unsigned i = length; i-- > 0;) {
      const unsigned bit = (code >> i) & 1u;
      if (nodes_[at].child[bit] < 0) {
        nodes_[at].child[bit] = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back({});
      }
      at = static_cast<std::uint32_t>(nodes_[at].child[bit]);
    }
    nodes_[at].leaf = true;
    nodes_[at].symbol = symbol;
  }

  bool leaf(std::uint32_t at) const { return nodes_[at].leaf; }
  std::uint16_t symbol(std::uint32_t at) const { return nodes_[at].symbol; }
  std::int32_t child(std::uint32_t at, unsigned bit) const { return nodes_[at].child[bit]; }

 private:
  struct Node {
    std::array<std::int32_t, 2> child{-1, -1};
    bool leaf = false;
    std::uint16_t symbol = 0;
  };
  std::vector<Node> nodes_;
};

// A Huffman code needs at least one bit per output byte, so the bitstream's
// length bounds what is worth reserving, whatever the header declares.
void pack2_reserve(ByteVec& out, std::uint64_t declared, std::uint64_t bitstream_bytes) {
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, bitstream_bytes * 8)));
}

PackResult<ByteVec> pack2_decode_v20(ByteSpan stream, std::uint32_t declared) {
  if (stream.size() == 6) return pack2_corrupt(6, "Pack2 payload truncated before max_level");
  const unsigned levels = stream[6];
  if (levels == 0 || levels > kPack2MaxDepth) {
    return pack2_corrupt(7, fmt::format("Pack2 invalid max_level: {}", levels));
  }
  if (stream.size() < 7 + levels) return pack2_corrupt(7, "Pack2 payload truncated during level_counts");
  std::array<std::uint32_t, kPack2MaxDepth + 1> count{};
  for (unsigned length = 1; length <= levels; ++length) count[length] = stream[6 + length];
  count[levels] += 2;

  Pack2Tree tree;
  std::uint64_t pos = 7 + levels;
  std::uint32_t value = 1u << 24;
  for (unsigned length = 1; length <= levels; ++length) {
    const std::uint32_t n = count[length];
    const unsigned shift = 24 - length;
    value -= n << shift;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint16_t symbol = kPack2EndSymbol;
      if (!(length == levels && k + 1 == n)) {
        if (pos >= stream.size()) return pack2_corrupt(pos, "Pack2 payload truncated during symbols table");
        symbol = stream[pos++];
      }
      tree.insert(length, value >> shift, symbol);
      value += 1u << shift;
    }
    value -= n << shift;
  }

  ByteVec out;
  pack2_reserve(out, declared, stream.size() - pos);
  unsigned bits_left = 0;
  std::uint8_t current = 0;
  while (out.size() < declared) {
    std::uint32_t at = 0;
    while (!tree.leaf(at)) {
      if (bits_left == 0) {
        if (pos >= stream.size()) return pack2_corrupt(stream.size(), "Unexpected end of bitstream in Pack2");
        current = stream[pos++];
        bits_left = 8;
      }
      const unsigned bit = current >> 7;
      current = static_cast<std::uint8_t>(current << 1);
      --bits_left;
      const std::int32_t next = tree.child(at, bit);
      if (next < 0) return pack2_corrupt(0, "Invalid Huffman bit sequence");
      at = static_cast<std::uint32_t>(next);
    }
    const std::uint16_t symbol = tree.symbol(at);
    if (symbol == kPack2EndSymbol) {
      if (out.size() == declared) break;
      return pack2_corrupt(pos, "Pack2 premature EOF symbol encountered");
    }
    out.push_back(static_cast<std::uint8_t>(symbol));
  }
  return out;
}

// The old form's tree from its node words. Each node is visited once: a
// real tree never shares one, and a header that points subtrees at each
// other would otherwise make millions of inserts out of a few words.
class Pack2OldTreeBuilder {
 public:
  Pack2OldTreeBuilder(const std::vector<std::uint16_t>& words, Pack2Tree& tree)
      : words_(words), tree_(tree), visited_(words.size(), false) {}

  PackResult<void> visit(std::uint32_t i, unsigned depth, std::uint32_t code) {
    const auto n = static_cast<std::uint32_t>(words_.size());
    if (i >= n) return pack2_corrupt(i, "Pack2 old tree node out of bounds");
    if (visited_[i]) return pack2_corrupt(i, "Pack2 old tree shares a node");
    visited_[i] = true;
    if (words_[i] != 0) {
      if (depth + 1 > kPack2MaxDepth) return pack2_corrupt(i, "Pack2 old tree exceeds max depth 24");
      if (auto left = visit(i + words_[i], depth + 1, code << 1); !left) return left;
      if (i + 1 >= n) return pack2_corrupt(i, "Pack2 old tree right child node out of bounds");
      return visit(i + words_[i + 1], depth + 1, (code << 1) | 1u);
    }
    if (depth == 0) return pack2_corrupt(i, "Pack2 old tree empty leaf branch");
    if (i + 1 >= n) return pack2_corrupt(i, "Pack2 old tree leaf value out of bounds");
    tree_.insert(depth, code, static_cast<std::uint16_t>(words_[i + 1] & 0xFF));
    return {};
  }

 private:
  const std::vector<std::uint16_t>& words_;
  Pack2Tree& tree_;
  std::vector<bool> visited_;
};

PackResult<ByteVec> pack2_decode_old(ByteSpan stream, std::uint32_t declared) {
  if (stream.size() < 8) return pack2_corrupt(6, "Pack2 old payload truncated before count");
  const std::uint16_t nodes = pack2_le16(stream, 6);
  if (nodes >= kPack2OldNodeLimit) {
    return pack2_corrupt(8, fmt::format("Pack2 old invalid tree node count: {}", nodes));
  }
  std::vector<std::uint16_t> words;
  words.reserve(nodes);
  std::uint64_t pos = 8;
  for (std::uint16_t k = 0; k < nodes; ++k) {
    if (pos >= stream.size()) return pack2_corrupt(pos, "Pack2 old tree truncated");
    const std::uint8_t low = stream[pos++];
    if (low == 0) {
      words.push_back(0);
      continue;
    }
    if (pos >= stream.size()) return pack2_corrupt(pos, "Pack2 old tree bit truncated");
    words.push_back(static_cast<std::uint16_t>(low | (stream[pos++] << 8)));
  }
  Pack2Tree tree;
  Pack2OldTreeBuilder builder(words, tree);
  if (auto built = builder.visit(0, 0, 0); !built) return std::unexpected(std::move(built.error()));

  ByteVec out;
  pack2_reserve(out, declared, stream.size() - pos);
  unsigned bits_left = 0;
  std::uint16_t current = 0;
  while (out.size() < declared) {
    std::uint32_t at = 0;
    while (!tree.leaf(at)) {
      if (bits_left == 0) {
        if (stream.size() - pos < 2) return pack2_corrupt(pos, "Unexpected end of word bitstream in Pack2 (old)");
        current = pack2_le16(stream, pos);
        pos += 2;
        bits_left = 16;
      }
      const unsigned bit = current & 1u;
      current = static_cast<std::uint16_t>(current >> 1);
      --bits_left;
      const std::int32_t next = tree.child(at, bit);
      if (next < 0) return pack2_corrupt(0, "Invalid Huffman bit sequence");
      at = static_cast<std::uint32_t>(next);
    }
    out.push_back(static_cast<std::uint8_t>(tree.symbol(at)));
  }
  return out;
}

// The version's depack: the program form from its stream, anything else as
// a stream; the default limit stands in for a caller's.
PackResult<ByteVec> pack2_version_depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (is_pack2_prg(input)) return depack_pack2_prg(input, bound);
  return depack_pack2(input, bound);
}

// The mode of the family's own options, else the prg mode of another
// family's.
PackResult<ByteVec> pack2_version_pack(ByteSpan input, const PackSettings& settings) {
  bool prg = pack_options_prg_mode(settings);
  if (const auto* own = std::get_if<Pack2Options>(&settings.options)) prg = own->mode == PackMode::prg;
  return prg ? pack_pack2_prg(input) : pack_pack2(input);
}

}  // namespace

const SingleVersionOps kPack2Ops{identify_pack2, pack2_version_depack, pack2_version_pack};

std::vector<DetectHit> detect_pack2(ByteSpan input) {
  if (pack2_magic_at(input, 0) || is_pack2_prg(input)) return {DetectHit{"pack2", "2_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_pack2(ByteSpan input) {
  if (is_pack2_prg(input)) return identify_pack2_prg(input);
  return identify_pack2_data(input);
}

PackResult<PackMetadata> identify_pack2_data(ByteSpan input) {
  if (input.size() < 6) return std::unexpected(PackError(pack_errors::HeaderTooShort{6, input.size()}));
  if (!pack2_magic_at(input, 0)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  PackMetadata m;
  m.packed_len = input.size() - 6;
  m.unpacked_len = pack2_declared_size(input);
  m.header_len = 6;
  m.version = input[1] == 0x1E ? "2.0 (0x1F1E)" : "Old (0x1F1F)";
  m.packer_metadata = Pack2Metadata{};
  m.family = "pack2";
  m.codec = "pack2";
  m.input_len = input.size();
  return m;
}

PackResult<PackMetadata> identify_pack2_prg(ByteSpan input) {
  if (!is_pack2_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  // The loader reads the size behind the magic; a program that ends before
  // it holds no stream.
  if (input.size() < kPack2ProgramStream + 6) {
    return std::unexpected(PackError(pack_errors::HeaderTooShort{kPack2ProgramStream + 6, input.size()}));
  }
  const std::uint32_t data_length = be32_at(input, 6);
  return program_metadata(input, "pack2", "2_0", data_length < 2 ? 0 : data_length - 2,
                          be32_at(input, kPack2ProgramStream + 2), kPack2ProgramStream + 2);
}

PackResult<ByteVec> depack_pack2(ByteSpan stream, std::optional<std::uint64_t> bound) {
  if (stream.size() < 6) return std::unexpected(PackError(pack_errors::HeaderTooShort{6, stream.size()}));
  if (!pack2_magic_at(stream, 0)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint32_t declared = pack2_declared_size(stream);
  if (bound && *bound < declared) return std::unexpected(PackError(pack_errors::OutputTooLarge{declared, *bound}));
  return stream[1] == 0x1E ? pack2_decode_v20(stream, declared) : pack2_decode_old(stream, declared);
}

PackResult<ByteVec> depack_pack2_prg(ByteSpan input, std::optional<std::uint64_t> bound) {
  if (!is_pack2_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  return depack_pack2(input.subspan(kPack2ProgramStream), bound);
}

}  // namespace vq::pack
