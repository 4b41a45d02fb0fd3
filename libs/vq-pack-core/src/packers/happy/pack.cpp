// The Happy Computer Packer encoder. Its heap decides the tree wherever
// weights tie, so the push and pop below are the format's own: a popped
// slot's hole always sinks to the bottom, the second child winning a tie,
// and only then does the moved node rise.
#include <array>
#include <limits>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/happy.hpp"

namespace vq::pack {
namespace {

struct TreeNode {
  std::uint64_t weight = 0;
  std::int32_t first = -1;  // -1 for a leaf
  std::int32_t second = -1;
  std::uint8_t symbol = 0;
};

class NodeHeap {
 public:
  explicit NodeHeap(const std::vector<TreeNode>& nodes) : nodes_(nodes) {}
  std::size_t size() const { return slots_.size(); }

  void push(std::int32_t node) {
    slots_.push_back(node);
    rise(slots_.size() - 1);
  }

  std::int32_t pop() {
    const std::int32_t top = slots_.front();
    const std::int32_t moved = slots_.back();
    slots_.pop_back();
    if (slots_.empty()) return top;
    const std::size_t n = slots_.size();
    std::size_t hole = 0;
    while (2 * hole + 2 < n) {
      const std::size_t a = 2 * hole + 1;
      const std::size_t c = weight(slots_[a]) < weight(slots_[a + 1]) ? a : a + 1;
      slots_[hole] = slots_[c];
      hole = c;
    }
    if (2 * hole + 1 < n) {
      slots_[hole] = slots_[2 * hole + 1];
      hole = 2 * hole + 1;
    }
    slots_[hole] = moved;
    rise(hole);
    return top;
  }

 private:
  std::uint64_t weight(std::int32_t node) const { return nodes_[static_cast<std::size_t>(node)].weight; }
  void rise(std::size_t at) {
    while (at > 0) {
      const std::size_t parent = (at - 1) / 2;
      if (!(weight(slots_[at]) < weight(slots_[parent]))) break;
      std::swap(slots_[at], slots_[parent]);
      at = parent;
    }
  }

  const std::vector<TreeNode>& nodes_;
  std::vector<std::int32_t> slots_;
};

struct Code {
  std::uint64_t bits = 0;
  unsigned len = 0;
  bool present = false;
};

void put_blob_len(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

PackResult<ByteVec> pack_happy(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("happy input exceeds its 32-bit length field");
  }
  if (input.empty()) return ByteVec{0, 0, 0, 0, 0, 0, 0, 8};
  std::array<std::uint64_t, 256> counts{};
  for (const std::uint8_t b : input) ++counts[b];

  std::vector<TreeNode> nodes;
  nodes.reserve(2 * 256 + 1);
  NodeHeap heap(nodes);
  for (unsigned v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    nodes.push_back(TreeNode{counts[v], -1, -1, static_cast<std::uint8_t>(v)});
    heap.push(static_cast<std::int32_t>(nodes.size() - 1));
  }
  std::int32_t root = 0;
  if (heap.size() == 1) {
    const std::int32_t only = heap.pop();
    nodes.push_back(TreeNode{0, -1, -1, 0});
    const auto zero_leaf = static_cast<std::int32_t>(nodes.size() - 1);
    nodes.push_back(TreeNode{nodes[static_cast<std::size_t>(only)].weight, only, zero_leaf, 0});
    root = static_cast<std::int32_t>(nodes.size() - 1);
  } else {
    while (heap.size() >= 2) {
      const std::int32_t first = heap.pop();
      const std::int32_t second = heap.pop();
      const std::uint64_t w =
          nodes[static_cast<std::size_t>(first)].weight + nodes[static_cast<std::size_t>(second)].weight;
      nodes.push_back(TreeNode{w, first, second, 0});
      heap.push(static_cast<std::int32_t>(nodes.size() - 1));
    }
    root = heap.pop();
  }

  // Codes, and the tree in pre-order, from one walk with an explicit stack:
  // the first child is taken first, so a leaf met later replaces an earlier
  // code of the same symbol.
  std::array<Code, 256> codes{};
  MsbBitWriter w;
  struct Step {
    std::int32_t node;
    std::uint64_t bits;
    unsigned len;
  };
  std::vector<Step> stack{{root, 0, 0}};
  while (!stack.empty()) {
    const Step s = stack.back();
    stack.pop_back();
    const TreeNode& n = nodes[static_cast<std::size_t>(s.node)];
    if (n.first < 0) {
      w.put(0, 1);
      w.put(n.symbol, 8);
      codes[n.symbol] = Code{s.bits, s.len, true};
      continue;
    }
    // A tree over inputs below 4 GiB is far shallower (its weights grow at
    // least as Fibonacci numbers), but a code must fit its 64-bit holder.
    if (s.len >= 64) return pack_failed("Huffman code longer than 64 bits");
    w.put(1, 1);
    stack.push_back(Step{n.second, s.bits << 1 | 1, s.len + 1});
    stack.push_back(Step{n.first, s.bits << 1, s.len + 1});
  }
  for (const std::uint8_t b : input) {
    const Code& c = codes[b];
    if (!c.present) return corrupt(0, "symbol missing from Huffman code table");
    if (c.len > 32) {
      w.put(static_cast<std::uint32_t>(c.bits >> 32), c.len - 32);
      w.put(static_cast<std::uint32_t>(c.bits), 32);
    } else {
      w.put(static_cast<std::uint32_t>(c.bits), c.len);
    }
  }
  const ByteVec stream = w.finish();
  if (stream.size() > std::numeric_limits<std::uint32_t>::max() - kHappyHeaderLen) {
    return pack_failed("happy input exceeds its 32-bit length field");
  }
  ByteVec out;
  out.reserve(kHappyHeaderLen + stream.size());
  put_blob_len(out, static_cast<std::uint32_t>(input.size()));
  put_blob_len(out, static_cast<std::uint32_t>(stream.size() + kHappyHeaderLen));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
