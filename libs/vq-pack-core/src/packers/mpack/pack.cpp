#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/mpack/loader_text.hpp"
#include "vq/pack/packers/mpack.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The MegaPacker packer: the "MHUF" method, a static Huffman code of the
// byte counts with its tree written in front of the codes, in 16-bit
// big-endian words; and the packed program around its 394-byte loader.
namespace vq::pack {
namespace {

constexpr std::uint64_t kMpackLoaderLen = 394;

constexpr char kMpackLoaderHex[] =
#include "packers/mpack/loaders/mpack.hex.inc"
    ;
constexpr std::uint64_t kMpackBssAt = 386;
constexpr std::uint64_t kMpackLengthAt = 390;

struct MpackNode {
  std::int32_t child[2] = {-1, -1};
  std::uint8_t symbol = 0;
  bool leaf = false;
};

// Bits from bit 15 of each word down; a partial last word keeps 0 bits.
class MpackBitWriter {
 public:
  void bit(unsigned b) {
    word_ = static_cast<std::uint16_t>(word_ | (b & 1u) << (15 - used_));
    if (++used_ == 16) flush_word();
  }
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit(value >> i & 1u);
  }
  ByteVec finish() {
    if (used_ > 0) flush_word();
    return std::move(out_);
  }

 private:
  void flush_word() {
    out_.push_back(static_cast<std::uint8_t>(word_ >> 8));
    out_.push_back(static_cast<std::uint8_t>(word_));
    word_ = 0;
    used_ = 0;
  }
  ByteVec out_;
  std::uint16_t word_ = 0;
  unsigned used_ = 0;
};

// The tree of the counts: leaves in byte order take sequence numbers 1, 2,
// ...; inner nodes continue the numbering; the heap pops by weight, then
// by sequence number. One distinct byte s gets the leaf s + 1 (mod 256)
// beside it, so that the root is never a leaf. Node 0 is the root.
std::vector<MpackNode> mpack_tree(const std::array<std::uint64_t, 256>& counts) {
  std::vector<MpackNode> nodes(1);
  using Entry = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;  // weight, sequence, node
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  std::uint64_t sequence = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (counts[b] == 0) continue;
    MpackNode leaf;
    leaf.symbol = static_cast<std::uint8_t>(b);
    leaf.leaf = true;
    heap.emplace(counts[b], ++sequence, static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(leaf);
  }
  if (heap.size() == 1) {
    MpackNode other;
    other.symbol = static_cast<std::uint8_t>(nodes[1].symbol + 1);
    other.leaf = true;
    nodes.push_back(other);
    nodes[0].child[0] = 1;
    nodes[0].child[1] = 2;
    return nodes;
  }
  while (heap.size() > 2) {
    const auto [wa, sa, a] = heap.top();
    heap.pop();
    const auto [wb, sb, b] = heap.top();
    heap.pop();
    MpackNode inner;
    inner.child[0] = static_cast<std::int32_t>(a);
    inner.child[1] = static_cast<std::int32_t>(b);
    heap.emplace(wa + wb, ++sequence, static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(inner);
  }
  // The last merge is the root.
  const std::uint32_t a = std::get<2>(heap.top());
  heap.pop();
  const std::uint32_t b = std::get<2>(heap.top());
  nodes[0].child[0] = static_cast<std::int32_t>(a);
  nodes[0].child[1] = static_cast<std::int32_t>(b);
  return nodes;
}

// Each leaf's path from the root (a tree of 256 leaves is at most 255
// deep), written with the tree in pre-order: an inner node as 0 and its two
// subtrees, a leaf as 1 and its byte. No recursion: the walk keeps its own
// stack.
struct MpackCode {
  std::vector<std::uint8_t> path;  // 0 or 1 per step
};

std::array<MpackCode, 256> assign_mpack_codes_and_write_tree(const std::vector<MpackNode>& nodes, MpackBitWriter& w) {
  std::array<MpackCode, 256> codes;
  struct Visit {
    std::uint32_t node;
    std::vector<std::uint8_t> path;
  };
  std::vector<Visit> todo{{0, {}}};
  while (!todo.empty()) {
    Visit v = std::move(todo.back());
    todo.pop_back();
    const MpackNode& n = nodes[v.node];
    if (n.leaf) {
      w.bit(1);
      w.bits(n.symbol, 8);
      codes[n.symbol].path = std::move(v.path);
      continue;
    }
    w.bit(0);
    std::vector<std::uint8_t> one = v.path;
    one.push_back(1);
    v.path.push_back(0);
    // Child 0 is written first, so it goes on the stack last.
    todo.push_back({static_cast<std::uint32_t>(n.child[1]), std::move(one)});
    todo.push_back({static_cast<std::uint32_t>(n.child[0]), std::move(v.path)});
  }
  return codes;
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

PackResult<ByteVec> pack_mpack(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("mpack input exceeds its 32-bit length field");
  }
  ByteVec out{'M', 'H', 'U', 'F'};
  if (input.empty()) {
    put_be32(out, 12);
    put_be32(out, 0);
    return out;
  }
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : input) ++counts[b];
  MpackBitWriter w;
  const auto codes = assign_mpack_codes_and_write_tree(mpack_tree(counts), w);
  for (std::uint8_t b : input) {
    for (std::uint8_t step : codes[b].path) w.bit(step);
  }
  const ByteVec words = w.finish();
  if (words.size() > std::numeric_limits<std::uint32_t>::max() - 12) {
    return pack_failed("mpack container exceeds its 32-bit length field");
  }
  put_be32(out, static_cast<std::uint32_t>(words.size() + 12));
  put_be32(out, static_cast<std::uint32_t>(input.size()));
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

std::string_view mpack_loader_text() { return {kMpackLoaderHex, sizeof kMpackLoaderHex - 1}; }

PackResult<ByteVec> mpack_prg_stub() {
  const PrgStubRow* row = find_prg_stub("MegaPacker");
  if (row == nullptr) return pack_failed("internal: no MegaPacker PRG stub row");
  return prg_stub_template(*row);
}

// The loader's two parameter longwords, the BSS length rounded up to even at
// 386 and the file length at 390, become the end of its TEXT segment.
PackResult<ByteVec> build_mpack_prg(ByteSpan loader, ByteSpan program) {
  if (loader.size() != kMpackLoaderLen) return pack_failed("internal: mpack loader is not 394 bytes");
  auto container = pack_mpack(program);
  if (!container) return container;
  auto bss = prg_bss_aligned(program);
  if (!bss) return std::unexpected(std::move(bss.error()));
  return build_prg_with_patches(loader, *container, PrgPatch{kMpackBssAt, *bss},
                                PrgPatch{kMpackLengthAt, static_cast<std::uint32_t>(program.size())});
}

PackResult<ByteVec> pack_mpack_prg(ByteSpan program) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"mpack", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = mpack_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_mpack_prg(*loader, program);
}

}  // namespace vq::pack
