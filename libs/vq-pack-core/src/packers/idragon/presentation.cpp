#include <algorithm>
#include <array>
#include <string_view>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/idragon.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// Where the presentation goes in each loader, as file offsets.
struct Layout {
  std::size_t length;
  std::size_t message_call;
  std::uint16_t call_displacement;
  std::optional<std::size_t> background_clear;
  std::size_t flash;
  std::size_t block;
  std::size_t block_len;
};
constexpr Layout kStandard{kIdragonLoaderLen, 50, 0x022E, 86, 284, 610, 184};
constexpr Layout kMultipart{kIdragonMultipartLoaderLen, 88, 0x0324, std::nullopt, 566, 894, 179};

constexpr std::array<std::uint8_t, 6> kBackgroundClear = {0x42, 0x79, 0x00, 0xFF, 0x82, 0x40};
constexpr std::array<std::uint8_t, 8> kNops = {0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71};
constexpr std::size_t kFieldAt[] = {5, 49, 93, 135};
constexpr std::size_t kFieldLen = 40;
constexpr std::size_t kLineMax = 36;

std::array<std::uint8_t, 2> operation_word(IdragonFlash op) {
  switch (op) {
    case IdragonFlash::eor: return {0xB1, 0x79};
    case IdragonFlash::or_: return {0x81, 0x79};
    case IdragonFlash::not_: return {0x46, 0x79};
    case IdragonFlash::and_: return {0xC1, 0x79};
    default: return {0x33, 0xC0};
  }
}

std::array<std::uint8_t, 12> message_call(std::uint16_t displacement) {
  return {0x48, 0x7A, static_cast<std::uint8_t>(displacement >> 8), static_cast<std::uint8_t>(displacement),
          0x3F, 0x3C, 0x00, 0x09, 0x4E, 0x41, 0x5C, 0x8F};
}

bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool printable(ByteSpan s) {
  return std::all_of(s.begin(), s.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

bool same(ByteSpan a, std::size_t at, ByteSpan b) {
  return a.size() >= at + b.size() && std::equal(b.begin(), b.end(), a.begin() + static_cast<std::ptrdiff_t>(at));
}

// The flash area as written: the colour load or four NOPs, then the
// operation on the target register.
std::array<std::uint8_t, 14> flash_area(const IdragonV3Options& o) {
  const std::uint8_t target = o.flash_target == IdragonFlashTarget::text ? 0x42 : 0x40;
  std::array<std::uint8_t, 14> a{};
  if (o.flash_colour) {
    a = {0x33, 0xFC, static_cast<std::uint8_t>(*o.flash_colour >> 8), static_cast<std::uint8_t>(*o.flash_colour),
         0x00, 0xFF, 0x82, target};
  } else {
    std::copy(kNops.begin(), kNops.end(), a.begin());
  }
  const auto op = operation_word(o.flash);
  a[8] = op[0];
  a[9] = op[1];
  a[10] = 0x00;
  a[11] = 0xFF;
  a[12] = 0x82;
  a[13] = target;
  return a;
}

// Whether the 14 bytes at `at` are a flash the presentation could write.
bool is_flash(ByteSpan exe, std::size_t at) {
  const ByteSpan f = exe.subspan(at, 14);
  const std::uint8_t target = f[13];
  if (f[10] != 0x00 || f[11] != 0xFF || f[12] != 0x82 || (target != 0x40 && target != 0x42)) return false;
  constexpr IdragonFlash kOps[] = {IdragonFlash::move, IdragonFlash::eor, IdragonFlash::or_, IdragonFlash::not_,
                                   IdragonFlash::and_};
  if (std::none_of(std::begin(kOps), std::end(kOps), [&](IdragonFlash op) {
        const auto w = operation_word(op);
        return f[8] == w[0] && f[9] == w[1];
      })) {
    return false;
  }
  if (std::equal(kNops.begin(), kNops.end(), f.begin())) return true;
  const std::uint16_t colour = static_cast<std::uint16_t>(f[2] << 8 | f[3]);
  return f[0] == 0x33 && f[1] == 0xFC && (colour & 0xF888) == 0 && f[4] == 0x00 && f[5] == 0xFF && f[6] == 0x82 &&
         f[7] == target;
}

}  // namespace

std::array<std::uint8_t, 184> build_idragon_message_block(const IdragonV3Options& options) {
  std::array<std::uint8_t, 184> b{};
  std::fill(b.begin(), b.end(), std::uint8_t{' '});
  constexpr std::array<std::uint8_t, 5> kHead = {0x1B, 0x62, 0x01, 0x1B, 0x48};
  std::copy(kHead.begin(), kHead.end(), b.begin());
  for (std::size_t at : {std::size_t{45}, std::size_t{89}}) {
    b[at] = 0x0A;
    b[at + 1] = 0x0D;
    b[at + 2] = 0x0A;
    b[at + 3] = 0x0D;
  }
  for (std::size_t at : {std::size_t{133}, std::size_t{175}}) {
    b[at] = 0x0A;
    b[at + 1] = 0x0D;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string_view line = std::string_view(options.message_lines[i]).substr(0, kFieldLen);
    const std::size_t start = std::min(kFieldLen - line.size(), kFieldLen / 2 - line.size() / 2);
    std::copy(line.begin(), line.end(), b.begin() + static_cast<std::ptrdiff_t>(kFieldAt[i] + start));
  }
  const bool fourth = !options.message_lines[3].empty();
  constexpr std::array<std::uint8_t, 7> kTail = {0x1B, 0x62, 0x03, 0x00, 0x00, 0x00, 0x00};
  std::copy(kTail.begin(), kTail.end(), b.begin() + 177);
  if (fourth) b[177] = b[178] = 0x00;
  return b;
}

PackResult<void> apply_idragon_presentation(ByteVec& loader, const IdragonV3Options& options) {
  const Layout& l = options.multipart ? kMultipart : kStandard;
  if (loader.size() != l.length) return pack_failed("internal: the Ivory Dragon loader has another length");
  const bool flash = options.flash != IdragonFlash::off;
  if (flash && options.flash_colour && (*options.flash_colour & 0xF888) != 0) {
    return std::unexpected(PackError(InvalidOptions{"idragon", "ST flash colour digits must be 0..7"}));
  }
  if (options.message && std::any_of(options.message_lines.begin(), options.message_lines.end(), [](const auto& s) {
        return s.size() > kLineMax || !printable(s);
      })) {
    return std::unexpected(PackError(InvalidOptions{"idragon", "message lines require at most 36 printable ASCII bytes"}));
  }
  const auto put = [&loader](std::size_t at, auto bytes, std::size_t n) {
    std::copy_n(bytes.begin(), n, loader.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (flash) {
    put(l.flash, flash_area(options), 14);
    if (l.background_clear) put(*l.background_clear, kBackgroundClear, kBackgroundClear.size());
  }
  if (options.message) {
    put(l.message_call, message_call(l.call_displacement), 12);
    put(l.block, build_idragon_message_block(options), l.block_len);
  }
  return {};
}

bool match_idragon_presentation(ByteSpan exe, ByteSpan loader, bool multipart) {
  const Layout& l = multipart ? kMultipart : kStandard;
  if (loader.size() != l.length || exe.size() < loader.size()) return false;
  // The areas a presentation may write; every other byte from 28 on is the
  // template's.
  std::vector<bool> area(loader.size(), false);
  const auto mark = [&area](std::size_t at, std::size_t n) { std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(at), n, true); };

  const auto call = message_call(l.call_displacement);
  const bool called = same(exe, l.message_call, call);
  if (!called && !same(exe, l.message_call, loader.subspan(l.message_call, 12))) return false;
  mark(l.message_call, 12);
  if (called || !same(exe, l.block, loader.subspan(l.block, l.block_len))) {
    IdragonV3Options fields;
    for (std::size_t i = 0; i < 4; ++i) {
      const ByteSpan field = exe.subspan(l.block + kFieldAt[i], kFieldLen);
      if (!printable(field)) return false;
      fields.message_lines[i].assign(field.begin(), field.end());
    }
    // A fourth field of spaces may have been an empty line or a line of
    // spaces: either end of the block fits it.
    const bool blank_fourth = std::all_of(fields.message_lines[3].begin(), fields.message_lines[3].end(),
                                          [](char c) { return c == ' '; });
    const auto block = build_idragon_message_block(fields);
    const ByteSpan got = exe.subspan(l.block, l.block_len);
    bool fits = std::equal(got.begin(), got.end(), block.begin());
    if (!fits && blank_fourth) {
      fields.message_lines[3].clear();
      const auto plain = build_idragon_message_block(fields);
      fits = std::equal(got.begin(), got.end(), plain.begin());
    }
    if (!fits) return false;
  }
  mark(l.block, l.block_len);

  if (!same(exe, l.flash, loader.subspan(l.flash, 14))) {
    if (!is_flash(exe, l.flash)) return false;
    if (l.background_clear && !same(exe, *l.background_clear, kBackgroundClear)) return false;
    if (l.background_clear) mark(*l.background_clear, kBackgroundClear.size());
  }
  mark(l.flash, 14);

  for (std::size_t i = 28; i < loader.size(); ++i) {
    if (!area[i] && exe[i] != loader[i]) return false;
  }
  return true;
}

}  // namespace vq::pack
