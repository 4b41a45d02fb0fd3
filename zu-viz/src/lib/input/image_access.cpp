/*
 * Reads bytes, words, relocated longs and texts at guest addresses, answering with none or an
 * empty result where the address does not fit. Each function turns the address into an offset from
 * the base or text start, and checks it before touching the data. Nothing is cached or changed;
 * slice_at returns a view into the caller's bytes, so it lasts only as long as they do.
 */
#include "input/image_access.hpp"

#include <algorithm>

#include "core/tos_program.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kMaxAsciiText = 512;
constexpr std::size_t kMaxWordsInRange = 32;

std::span<const std::uint8_t> bytes_from(const CodeImage& view, std::uint32_t a) {
  if (a < view.base) return {};
  const std::uint64_t offset = a - view.base;
  if (offset >= view.bytes.size()) return {};
  return view.bytes.subspan(static_cast<std::size_t>(offset));
}

}  // namespace

std::optional<std::span<const std::uint8_t>> slice_at(const CodeImage& view, std::uint32_t a) {
  const auto bytes = bytes_from(view, a);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// The offset counts from the text start and skips the header: with the text at $10000, address
// $10006 is read at byte 34 of the file. The addition of the text start is 32-bit and wraps.
std::optional<std::uint32_t> pointer_at(std::span<const std::uint8_t> file,
                                        const TosProgram& program, std::uint32_t a) {
  if (a < program.text_start) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{kTosHeaderSize} + (a - program.text_start);
  if (offset > file.size()) return std::nullopt;
  const auto stored = vq::read_be32(file, static_cast<std::size_t>(offset));
  if (!stored) return std::nullopt;
  return *stored + program.text_start;
}

std::optional<std::uint16_t> word_at(const CodeImage& view, std::uint32_t a) {
  return vq::read_be16(bytes_from(view, a), 0);
}

std::optional<std::string> read_ascii_cstring_at(std::span<const std::uint8_t> image,
                                                 std::uint32_t base, std::uint32_t address) {
  if (address < base) return std::nullopt;
  const std::uint64_t offset = address - base;
  if (offset > image.size()) return std::nullopt;
  const auto rest = image.subspan(static_cast<std::size_t>(offset));
  // One byte more than the longest text is scanned, so that a text of exactly 512 characters still
  // finds its NUL.
  const auto scanned = rest.first(std::min(rest.size(), kMaxAsciiText + 1));
  const auto nul = std::find(scanned.begin(), scanned.end(), std::uint8_t{0});
  if (nul == scanned.end()) return std::nullopt;
  if (std::any_of(scanned.begin(), nul, [](std::uint8_t b) { return b >= 0x80; })) {
    return std::nullopt;
  }
  return std::string(scanned.begin(), nul);
}

std::optional<std::string> cstring_at_address(const CodeImage& image, std::uint32_t a) {
  return read_ascii_cstring_at(image.bytes, image.base, a);
}

std::vector<std::uint16_t> words_in_range(const CodeImage& view, std::uint32_t start,
                                          std::uint32_t end) {
  // The bounds are 64-bit so that a view reaching the top of the address space does not wrap.
  const std::uint64_t from = std::max(start, view.base);
  const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{view.base} + view.bytes.size());
  std::vector<std::uint16_t> words;
  // Sized once: the walks ask thousands of short ranges.
  if (to >= from + 2) words.reserve(std::min<std::uint64_t>((to - from) / 2, kMaxWordsInRange));
  // A last odd byte is dropped: from $1000 to $1007 gives the words at $1000, $1002 and $1004. The
  // bound also keeps each word wholly inside the view, which is why the read below is dereferenced
  // without a test.
  for (std::uint64_t a = from; a + 2 <= to && words.size() < kMaxWordsInRange; a += 2) {
    words.push_back(*vq::read_be16(view.bytes, static_cast<std::size_t>(a - view.base)));
  }
  return words;
}

}  // namespace zuviz
