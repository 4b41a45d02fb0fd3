#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint32_t kNoPair = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxMatch = 1033;

// For each position, the next later position that starts with the same two
// bytes: a candidate walk visits the same sources, in the same ascending
// order, as a scan of the whole window would, without touching the others.
std::vector<std::uint32_t> next_same_pair(ByteSpan data) {
  std::vector<std::uint32_t> next(data.size(), kNoPair);
  if (data.size() < 2) return next;
  std::vector<std::uint32_t> last(65536, kNoPair);
  for (std::size_t i = data.size() - 1; i-- > 0;) {
    const std::size_t pair = static_cast<std::size_t>(data[i]) << 8 | data[i + 1];
    next[i] = last[pair];
    last[pair] = static_cast<std::uint32_t>(i);
  }
  return next;
}

// Every stream writes its bits into an accumulator from the top, so that the
// decoder, which takes each flushed word from its top bit down while walking
// the stream backwards, meets the codes in the reverse order of writing and
// each field highest bit first. Literal bytes go straight to the stream
// between the flushed words.
class IceBitWriter {
 public:
  explicit IceBitWriter(unsigned width, std::vector<IceWriterEvent>* events = nullptr)
      : events_(events), width_(width) {}

  // What a traced writer notes after each item: the stream so far and the
  // accumulator's state.
  void note(std::uint8_t kind, std::uint32_t value) {
    if (!events_) return;
    events_->push_back({value, static_cast<std::uint32_t>(out_.size()), static_cast<std::uint8_t>(acc_ >> (width_ - 8)),
                        static_cast<std::uint8_t>(width_ - 1 - used_), kind});
  }

  void bit(std::uint32_t b) {
    acc_ = (acc_ >> 1) | (b << (width_ - 1));
    if (++used_ == width_) flush();
  }
  // A field of `n` bits, lowest first.
  void field(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
  }
  void literal(std::uint8_t b) { out_.push_back(b); }
  // The end marker just below the last bit written; a word holding only the
  // marker is still written.
  ByteVec finish() {
    acc_ |= std::uint32_t{1} << (width_ - 1 - used_);
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    for (unsigned shift = width_; shift > 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(acc_ >> (shift - 8)));
    acc_ = 0;
    used_ = 0;
  }

  ByteVec out_;
  std::vector<IceWriterEvent>* events_;
  std::uint32_t acc_ = 0;
  unsigned used_ = 0;
  unsigned width_;
};

// A code as the decoder reads it: `bits` bits of `value`, highest first.
struct Code {
  std::uint32_t value;
  unsigned bits;
};

void put(IceBitWriter& w, Code c) { w.field(c.value, c.bits); }

// A literal-run class: the count minus `base` in `width` bits, behind ones
// that fill the code to `total` bits (the literal flag included).
struct RunClass {
  std::uint32_t base;
  unsigned width;
  unsigned total;
};
constexpr RunClass kRunClasses2x[] = {{0, 1, 1}, {1, 1, 2},  {2, 2, 4},    {5, 2, 6},
                                      {8, 3, 9}, {15, 8, 17}, {270, 15, 32}};
constexpr RunClass kRunClasses113[] = {{0, 1, 1}, {1, 1, 2}, {2, 2, 4}, {5, 2, 6}, {8, 3, 9}, {15, 10, 19}};

Code run_code(std::uint32_t count, std::span<const RunClass> classes) {
  std::size_t k = classes.size() - 1;
  while (classes[k].base > count) --k;
  const RunClass& c = classes[k];
  const std::uint64_t ones = ((std::uint64_t{1} << c.total) - 1) & ~((std::uint64_t{1} << c.width) - 1);
  return {static_cast<std::uint32_t>(ones | (count - c.base)), c.total};
}

Code length_code(std::uint32_t length) {
  if (length == 2) return {0, 1};
  if (length == 3) return {0b10, 2};
  if (length <= 5) return {0b110u << 1 | (length - 4), 4};
  if (length <= 9) return {0b1110u << 2 | (length - 6), 6};
  return {0b1111u << 10 | (length - 10), 14};
}

// The offset value as both stream kinds code it: D of the early streams,
// E (one above the decoder's D) of the 2.40 stream.
Code offset_code(std::uint32_t length, std::uint32_t value) {
  if (length == 2) return value < 64 ? Code{value, 7} : Code{1u << 9 | (value - 64), 10};
  if (value < 32) return {0b10u << 5 | value, 7};
  if (value < 288) return {value - 32, 9};
  return {0b11u << 12 | (value - 288), 14};
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

ByteVec build_container(std::uint32_t magic, ByteSpan stream, std::size_t unpacked) {
  ByteVec out;
  out.reserve(stream.size() + 12);
  put_be32(out, magic);
  put_be32(out, static_cast<std::uint32_t>(stream.size() + 12));
  put_be32(out, static_cast<std::uint32_t>(unpacked));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// The headers carry 32-bit lengths; the stream of an input that fills them
// would not fit behind its header.
PackResult<void> check_input_size(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
    return pack_failed("input is too long for the container's 32-bit length fields");
  }
  return {};
}

// ---- The early streams (2.11 to 2.13, 1.0 and 1.13).

constexpr std::size_t kEarlyWindow = 5416;
constexpr std::uint32_t kEarlyFarOffset = 4384;

struct EarlyMatch {
  std::uint32_t length = 1;  // 1: none
  std::uint32_t offset = 0;  // D: the source starts length + D bytes above
};

// The longest match whose source lies wholly above it within the window;
// the nearest source wins among equal lengths. A match that runs into the
// window's end counts one byte less, unless the 1.0 finder reaches the data
// end with its window.
EarlyMatch find_early_match(ByteSpan data, const std::vector<std::uint32_t>& next, std::size_t p, bool to_end,
                            std::size_t search_end) {
  const std::size_t n = data.size();
  const std::size_t limit = std::min({p + kEarlyWindow, n, search_end});
  const bool whole_end = to_end && p + kEarlyWindow >= n;
  EarlyMatch best;
  for (std::uint32_t i = next[p]; i != kNoPair && i < limit; i = next[i]) {
    if (i < p + 2) continue;
    if (limit - i <= best.length) break;  // no later source can be longer
    std::size_t j = 0;
    while (i + j < limit && p + j < i && data[i + j] == data[p + j]) ++j;
    std::size_t length = (i + j == limit && !whole_end) ? j - 1 : j;
    length = std::min<std::size_t>(length, kMaxMatch);
    if (length <= best.length) continue;
    const std::size_t offset = i - p - length;
    if (length >= 3 && offset >= kEarlyFarOffset) continue;
    best = {static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(offset)};
    if (best.length == kMaxMatch) break;
  }
  return best;
}

struct EarlyFormat {
  std::span<const RunClass> runs;
  std::uint32_t longest_run;
  std::string_view run_too_long;
  bool to_end;  // the 1.0 match finder
};

constexpr EarlyFormat kFormat211{kRunClasses2x, 33037,
                                 "deferred literal run exceeds $810D, the early ICE.TTP's own guard", false};

// A greedy parse from the start: every match the finder offers is taken,
// the bytes between matches are deferred into one literal run each.
PackResult<ByteVec> early_stream(ByteSpan data, IceBitWriter& w, const EarlyFormat& f) {
  const std::size_t n = data.size();
  std::uint32_t pending = 0;
  const auto write_run = [&]() -> PackResult<void> {
    if (pending > f.longest_run) return pack_failed(f.run_too_long);
    put(w, run_code(pending, f.runs));
    pending = 0;
    return {};
  };
  std::size_t p = 0;
  if (n >= 4) {
    const IceV211MatchFinder finder(data);
    while (p + 3 < n) {
      const IceV211Match m = finder.find(p, n, f.to_end);
      if (m.length == 1 || (m.length == 2 && m.offset >= 576)) {
        w.literal(data[p++]);
        ++pending;
        continue;
      }
      if (auto run = write_run(); !run) return std::unexpected(run.error());
      put(w, offset_code(m.length, m.offset));
      put(w, length_code(m.length));
      p += m.length;
    }
  }
  for (; p < n; ++p, ++pending) w.literal(data[p]);
  if (auto last = write_run(); !last) return std::unexpected(last.error());
  return w.finish();
}

// ---- The 2.40 stream.

constexpr std::size_t kV240Window = 5504;
constexpr std::uint32_t kV240FarOffset = 4383;
constexpr std::uint32_t kV240LongestRun = 32767;

// At each position: a run of the byte (which wins ties), else the longest
// match in the window whose source does not overlap it, else a literal.
std::vector<IcePlanStep> plan_ice_v240_parse(ByteSpan data, std::size_t window = kV240Window) {
  std::vector<IcePlanStep> plan;
  const std::size_t n = data.size();
  if (n < 3) return plan;
  const auto next = next_same_pair(data);
  std::size_t p = 0;
  while (n - p >= 3) {
    const std::size_t run_end = std::min(n, p + kMaxMatch) - 1;
    std::size_t run = 0;
    while (p + 1 + run < run_end && data[p + 1 + run] == data[p]) ++run;

    std::size_t best = 0;
    std::size_t best_offset = 0;
    const std::size_t window_end = std::min(n, p + window);
    const std::size_t most = std::min<std::size_t>(n - p, kMaxMatch);
    for (std::uint32_t u = next[p]; u != kNoPair && u + 1 < window_end; u = next[u]) {
      const std::size_t room = std::min(n - u, window_end - u - 1);
      if (room <= best) break;  // later sources have even less room
      const std::size_t cap = std::min({most, room, static_cast<std::size_t>(u - p)});
      const std::size_t length = match_length_at(data, p, u, cap);
      if (length < 2 || length <= best) continue;
      const std::size_t offset = u - p - length + 1;
      if (length > 2 && offset > kV240FarOffset) continue;
      best = length;
      best_offset = offset;
      if (best == most) break;
    }

    if (run >= 2 && run >= std::max<std::size_t>(best, 1)) {
      plan.push_back({IcePlanStep::kMatch, 0, p, run});
      p += run;
    } else if (best >= 2 && !(best == 2 && best_offset > 575)) {
      plan.push_back({IcePlanStep::kMatch, static_cast<std::uint16_t>(best_offset), p, best});
      p += best;
    } else {
      ++p;
    }
  }
  return plan;
}

using V240Picture = IcePicturePrepass;

// The picture bits come first, so that the decoder reads them after the
// stream: the flag, then whether a group count follows.
void write_picture_bits(IceBitWriter& w, V240Picture picture) {
  if (!picture.applied) {
    w.bit(0);
    return;
  }
  if (picture.groups_minus_one == 3999) {
    w.bit(0);
  } else {
    w.field(picture.groups_minus_one, 16);
    w.bit(1);
  }
  w.bit(1);
}

// The longest literal run a packer lets through, and its refusal.
struct RunGuard {
  std::uint32_t longest;
  std::string_view refusal;
};
constexpr RunGuard kV240RunGuard{
    kV240LongestRun,
    "deferred literal run exceeds $7FFF, the largest the signed threshold walk can reach the top bracket for "
    "(ICE.TTP's own $810D guard is unreachable \u2014 see EDA_MAX_ENCODABLE_RUN)"};

// A match's bytes as the decoder will copy them: lengths its codes carry,
// an offset value within its class, and a source that lies inside the data
// and repeats them. A plan from outside is held to this before anything is
// written.
PackResult<void> check_plan_match(ByteSpan data, const IcePlanStep& s) {
  const std::uint64_t n = data.size();
  if (s.length < 2 || s.length > kMaxMatch || s.position > n || s.length > n - s.position) {
    return pack_failed("plan step's match length is outside 2..1033 or past the data");
  }
  if (s.length > 2 && s.offset > kV240FarOffset) return pack_failed("plan step's offset value exceeds 4383");
  const std::uint64_t distance = s.offset == 0 ? 1 : s.offset + s.length - 1;
  if (distance > n - s.position - s.length) return pack_failed("plan step's match source lies past the data");
  for (std::uint64_t k = 0; k < s.length; ++k) {
    if (data[s.position + k] != data[s.position + k + distance]) {
      return pack_failed("plan step's match does not repeat its source");
    }
  }
  return {};
}

PackResult<ByteVec> emit_ice_v240_stream(ByteSpan data, std::span<const IcePlanStep> plan, IceBitWriter& w,
                                         RunGuard guard = kV240RunGuard, bool checked = false) {
  std::uint32_t pending = 0;
  const auto write_run = [&]() -> PackResult<void> {
    if (pending > guard.longest) return pack_failed(guard.refusal);
    put(w, run_code(pending, kRunClasses2x));
    w.note(IceWriterEvent::kRunCode, pending);
    pending = 0;
    return {};
  };
  const auto push_literal = [&](std::size_t at, std::uint8_t kind) {
    w.literal(data[at]);
    ++pending;
    w.note(kind, data[at]);
  };
  std::size_t at = 0;
  for (const IcePlanStep& s : plan) {
    if (s.position < at) return pack_failed("plan step runs backwards over already-emitted plain");
    if (s.position > data.size() || (s.kind != IcePlanStep::kMatch && s.length > data.size() - s.position) ||
        (s.kind == IcePlanStep::kLiteralByte && s.position == data.size())) {
      return pack_failed("plan step lies past the data");
    }
    for (; at < s.position; ++at) push_literal(at, IceWriterEvent::kLiteral);
    if (s.kind == IcePlanStep::kLiteralByte) {
      push_literal(at++, IceWriterEvent::kLiteral);
      continue;
    }
    if (s.kind == IcePlanStep::kLiteralRun) {
      for (std::uint64_t k = 0; k < s.length; ++k) push_literal(at++, IceWriterEvent::kLiteral);
      continue;
    }
    if (s.kind != IcePlanStep::kMatch) return pack_failed("plan step of unknown kind");
    if (s.length == 2 && s.offset >= 576) {
      if (s.position >= data.size()) return pack_failed("plan step lies past the data");
      push_literal(at++, IceWriterEvent::kOptionalByte);
      continue;
    }
    if (checked) {
      if (auto ok = check_plan_match(data, s); !ok) return std::unexpected(ok.error());
    }
    if (auto run = write_run(); !run) return std::unexpected(run.error());
    const auto length = static_cast<std::uint32_t>(s.length);
    put(w, offset_code(length, s.offset));
    w.note(length == 2 ? IceWriterEvent::kOffset2 : IceWriterEvent::kOffset, s.offset);
    put(w, length_code(length));
    w.note(IceWriterEvent::kLength, length);
    at += s.length;
  }
  for (; at < data.size(); ++at) push_literal(at, IceWriterEvent::kLiteral);
  if (auto last = write_run(); !last) return std::unexpected(last.error());
  ByteVec stream = w.finish();
  w.note(IceWriterEvent::kFinish, static_cast<std::uint32_t>(stream.size()));
  return stream;
}

// The 2.40 stream of `plan` behind the picture bits; a flag-only picture
// ends on the flag and leaves the count to the decoder's default.
enum class PictureBits : std::uint8_t { written, flag_only };

PackResult<ByteVec> pack_v240_plan(ByteSpan data, std::span<const IcePlanStep> plan, V240Picture picture,
                                   PictureBits bits = PictureBits::written, std::vector<IceWriterEvent>* events = nullptr,
                                   bool checked = false) {
  if (auto size = check_input_size(data); !size) return std::unexpected(size.error());
  if (data.empty()) return write_ice_v240_container({}, 0);
  IceBitWriter w(8, events);
  if (bits == PictureBits::flag_only) {
    w.bit(1);
  } else {
    write_picture_bits(w, picture);
  }
  VQ_PACK_TRY(stream, emit_ice_v240_stream(data, plan, w, kV240RunGuard, checked));
  return write_ice_v240_container(std::move(stream), static_cast<std::uint32_t>(data.size()));
}

PackResult<ByteVec> pack_v240_greedy(ByteSpan data, V240Picture picture) {
  if (auto size = check_input_size(data); !size) return std::unexpected(size.error());
  return pack_v240_plan(data, plan_ice_v240_parse(data), picture);
}

// The least-bit parse, run twice: the second run prices a literal at what
// the literals of the first cost on average, their run codes included.
std::vector<IcePlanStep> plan_ice_v240_optimal(ByteSpan data) {
  constexpr std::uint64_t kFirstLiteralCost = 8499;  // 1/1024 bits
  const auto chains = build_pair_chains(data);
  const auto run_bits = [](std::uint64_t count) {
    return std::uint64_t{run_code(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFF)),
                                  kRunClasses2x)
                             .bits};
  };
  std::uint64_t literals = 0;
  std::uint64_t code_bits = 0;
  std::uint64_t run = 0;
  for (const ParseToken& t : optimal_parse_ice_v240(data, chains, kFirstLiteralCost)) {
    if (t.is_match) {
      code_bits += run_bits(run);
      run = 0;
    } else {
      ++literals;
      ++run;
    }
  }
  code_bits += run_bits(run);
  const std::uint64_t refined =
      literals == 0 ? kFirstLiteralCost
                    : std::clamp<std::uint64_t>((code_bits * 1024 + literals * 8192) / literals, 8192, 10240);
  std::vector<IcePlanStep> plan;
  for (const ParseToken& t : optimal_parse_ice_v240(data, chains, refined)) {
    if (t.is_match) {
      plan.push_back({IcePlanStep::kMatch, static_cast<std::uint16_t>(t.distance), t.position, t.length});
    }
  }
  return plan;
}

PackResult<ByteVec> pack_v240_optimal(ByteSpan data, V240Picture picture) {
  if (auto size = check_input_size(data); !size) return std::unexpected(size.error());
  if (auto ok = check_optimal_parse_input(data.size(), "ICE"); !ok) return std::unexpected(ok.error());
  if (data.empty()) return write_ice_v240_container({}, 0);
  return pack_v240_plan(data, plan_ice_v240_optimal(data), picture);
}

// ---- Picture pre-passes: each is the inverse of its decoder's restore.

std::array<std::uint16_t, 4> group_words(const std::uint8_t* g) {
  std::array<std::uint16_t, 4> w{};
  for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>(g[2 * i] << 8 | g[2 * i + 1]);
  return w;
}

void store_words(std::uint8_t* g, const std::array<std::uint16_t, 4>& w) {
  for (int i = 0; i < 4; ++i) {
    g[2 * i] = static_cast<std::uint8_t>(w[i] >> 8);
    g[2 * i + 1] = static_cast<std::uint8_t>(w[i]);
  }
}

// Word j gathers bits 4j + 3 down to 4j of y0, y1, y2 and y3 in turn.
void prepare_group(std::uint8_t* g) {
  const auto y = group_words(g);
  std::array<std::uint16_t, 4> r{};
  for (int j = 0; j < 4; ++j) {
    for (int b = 4 * j + 3; b >= 4 * j; --b) {
      for (int k = 0; k < 4; ++k) r[j] = static_cast<std::uint16_t>(r[j] << 1 | ((y[k] >> b) & 1));
    }
  }
  store_words(g, r);
}

// Word i gathers bits 15 - 4i down to 12 - 4i of w3, w2, w1 and w0 in turn.
void prepare_group_v212(std::uint8_t* g) {
  const auto w = group_words(g);
  std::array<std::uint16_t, 4> r{};
  for (int i = 0; i < 4; ++i) {
    for (int b = 15 - 4 * i; b >= 12 - 4 * i; --b) {
      for (int k = 3; k >= 0; --k) r[i] = static_cast<std::uint16_t>(r[i] << 1 | ((w[k] >> b) & 1));
    }
  }
  store_words(g, r);
}

constexpr std::size_t kScreen = 32000;

bool screen_length(std::size_t n) { return n >= kScreen && n <= kScreen + 259; }

void prepare_last_screen(ByteVec& data) {
  for (std::size_t at = data.size() - kScreen; at < data.size(); at += 8) prepare_group(data.data() + at);
}

PackResult<V240Picture> picture_prepass(ByteVec& data) {
  const std::size_t n = data.size();
  if (screen_length(n)) {
    prepare_last_screen(data);
    return V240Picture{true, 3999};
  }
  if (n % 2 != 0) return V240Picture{};
  const std::size_t start = n <= 524288 ? n % 8 : n - 524288;
  if (n - start < 8) return V240Picture{};
  const std::size_t groups = (n - start) / 8;
  if (groups - 1 > 0xFFFF) return pack_failed("picture pre-pass group count exceeds 16 bits");
  for (std::size_t at = start; at + 8 <= n; at += 8) prepare_group(data.data() + at);
  return V240Picture{true, static_cast<std::uint32_t>(groups - 1)};
}

}  // namespace

PackResult<ByteVec> pack_ice_v211(ByteSpan input, std::uint8_t flags) {
  if (auto size = check_input_size(input); !size) return std::unexpected(size.error());
  if (input.empty()) return build_container(kIceEarlyMagic, {}, 0);
  IceBitWriter w(32);
  w.bit(flags != 0 ? 1 : 0);  // the picture flag, read after the stream
  VQ_PACK_TRY(stream, early_stream(input, w, kFormat211));
  return build_container(kIceEarlyMagic, stream, input.size());
}

PackResult<ByteVec> pack_ice_v211_picture(ByteSpan input) {
  ByteVec work(input.begin(), input.end());
  const bool applied = screen_length(work.size());
  if (applied) prepare_last_screen(work);
  return pack_ice_v211(work, applied ? 1 : 0);
}

PackResult<ByteVec> pack_ice_v212_picture(ByteSpan input) {
  ByteVec work(input.begin(), input.end());
  for (std::size_t at = 0; at + 8 <= work.size(); at += 8) prepare_group_v212(work.data() + at);
  return pack_ice_v211(work, work.size() >= 8 ? 1 : 0);
}

PackResult<ByteVec> pack_ice_v113(ByteSpan input, bool one_zero) {
  if (auto size = check_input_size(input); !size) return std::unexpected(size.error());
  ByteVec out;
  if (!input.empty()) {
    const EarlyFormat format{kRunClasses113, 1038,
                             "deferred literal run exceeds $40E, the 1.13 packer's own cancellation guard", one_zero};
    IceBitWriter w(32);
    auto stream = early_stream(input, w, format);
    if (!stream) return std::unexpected(stream.error());
    out = std::move(*stream);
  }
  put_be32(out, static_cast<std::uint32_t>(input.size()));
  put_be32(out, kIceEarlyMagic);
  return out;
}

PackResult<ByteVec> pack_ice_2x_stream(ByteSpan input, std::size_t window, std::uint32_t longest_run,
                                       std::string_view run_refusal) {
  if (auto size = check_input_size(input); !size) return std::unexpected(size.error());
  if (input.empty()) return ByteVec{};
  IceBitWriter w(8);
  w.bit(0);
  return emit_ice_v240_stream(input, plan_ice_v240_parse(input, window), w, RunGuard{longest_run, run_refusal});
}

PackResult<ByteVec> pack_ice_v240_data(ByteSpan input, bool optimal, std::uint32_t picture_flag,
                                       std::uint32_t picture_groups) {
  const V240Picture picture{picture_flag != 0, picture_groups};
  return optimal ? pack_v240_optimal(input, picture) : pack_v240_greedy(input, picture);
}

PackResult<ByteVec> pack_ice_v240_picture(ByteSpan input, bool optimal) {
  ByteVec work(input.begin(), input.end());
  VQ_PACK_TRY(picture, picture_prepass(work));
  return pack_ice_v240_data(work, optimal, picture.applied ? 1 : 0, picture.groups_minus_one);
}

// The 2.20 and 2.31 pictures end on the picture flag alone, which the
// decoder reads as a full screen of 4000 groups. Any other group count the
// pre-pass chose is written out, or the screen would come back scrambled.
PackResult<ByteVec> pack_ice_picture(ByteSpan input) {
  ByteVec work(input.begin(), input.end());
  VQ_PACK_TRY(picture, picture_prepass(work));
  if (!picture.applied || picture.groups_minus_one != 3999) return pack_v240_greedy(work, picture);
  return pack_ice_v240_flag_only(work);
}

PackResult<ByteVec> pack_ice_v240_flag_only(ByteSpan input) {
  if (auto size = check_input_size(input); !size) return std::unexpected(size.error());
  return pack_v240_plan(input, plan_ice_v240_parse(input), V240Picture{true, 3999}, PictureBits::flag_only);
}

PackResult<ByteVec> pack_ice_v240_optimal(ByteSpan input, bool picture_applied, std::uint32_t groups_minus_one) {
  return pack_v240_optimal(input, V240Picture{picture_applied, groups_minus_one});
}

PackResult<ByteVec> pack_ice_v240_from_plan(ByteSpan input, std::span<const IcePlanStep> plan, bool picture_applied,
                                            std::uint32_t groups_minus_one) {
  return pack_v240_plan(input, plan, V240Picture{picture_applied, groups_minus_one}, PictureBits::written, nullptr,
                        true);
}

PackResult<IceTracedPack> pack_ice_v240_traced(ByteSpan input) {
  if (auto size = check_input_size(input); !size) return std::unexpected(size.error());
  IceTracedPack traced;
  VQ_PACK_TRY(container, pack_v240_plan(input, plan_ice_v240_parse(input), V240Picture{}, PictureBits::written,
                                        &traced.events));
  traced.container = std::move(container);
  return traced;
}

PackResult<IcePicturePrepass> ice_picture_prepass(ByteVec& data) { return picture_prepass(data); }

std::vector<IcePlanStep> plan_ice_v240_items(ByteSpan input) { return plan_ice_v240_parse(input); }

ByteVec build_ice_v240_container(ByteSpan stream, std::uint32_t unpacked_len) {
  return build_container(kIceMagic, stream, unpacked_len);
}

ByteVec write_ice_v240_container(ByteVec stream, std::uint32_t unpacked_len) {
  return build_ice_v240_container(stream, unpacked_len);
}

IceV211MatchFinder::IceV211MatchFinder(ByteSpan data) : data_(data), next_(next_same_pair(data)) {}

IceV211Match IceV211MatchFinder::find(std::size_t position, std::size_t search_end, bool end_of_data) const {
  if (position + 1 >= data_.size()) return {};
  const EarlyMatch m = find_early_match(data_, next_, position, end_of_data, search_end);
  return {m.length, m.offset};
}

}  // namespace vq::pack
