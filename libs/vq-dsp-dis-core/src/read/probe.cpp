#include "vq/dsp_dis/probe.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/dsp56k/decode.hpp"

namespace vq::dsp_dis {

namespace {

// Text detection and the word-listing probe look no further.
constexpr std::size_t kTextWindow = 512;
constexpr std::size_t kCookedHeader = 28;
constexpr std::size_t kP56Header = 9;

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first line of the first 512 bytes that is not blank; nothing when a
// zero byte shows the buffer is no text.
std::optional<std::string_view> first_text_line(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min(bytes.size(), kTextWindow);
  const std::string_view window(reinterpret_cast<const char*>(bytes.data()), n);
  if (window.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view rest = window;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = trim_ascii(rest.substr(0, newline));
    if (!line.empty()) return line;
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return std::nullopt;
}

bool starts_lod_text(std::span<const std::uint8_t> bytes) {
  const auto line = first_text_line(bytes);
  return line && (line->starts_with("_DATA") || line->starts_with("_START") || line->starts_with("_BLOCKDATA"));
}

std::string lower_extension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!vq::is_valid_utf8(ext)) return {};
  std::string out(ext);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::uint32_t be24(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}

// Whether the instruction at `address` of these words decodes.
bool decodes(std::uint32_t word, std::uint32_t next, std::uint32_t address, dsp56k::DspInstruction& out) {
  const std::array<std::uint32_t, 2> window = {word, next};
  out = dsp56k::decode_dsp_instruction(window, address);
  return out.status == dsp56k::DspDecodeStatus::Decoded;
}

// One section of a cooked image after the header checks: 32-bit words with
// a zero top byte.
bool cooked_section_ok(std::span<const std::uint8_t> bytes, std::uint32_t offset, std::uint32_t size,
                       std::uint64_t previous_end) {
  if (size % 4 != 0 || offset % 4 != 0) return false;
  if (offset < previous_end) return false;
  if (std::uint64_t{offset} + size > bytes.size()) return false;
  for (std::uint64_t at = offset; at < std::uint64_t{offset} + size; at += 4) {
    if (bytes[static_cast<std::size_t>(at)] != 0) return false;
  }
  return true;
}

bool is_entry_jump(const dsp56k::DspInstruction& r) {
  using K = dsp56k::DspInstructionKind;
  return r.kind == K::Jmp || r.kind == K::Jsr || r.kind == K::Jcc || r.kind == K::Jscc || r.kind == K::Jclr ||
         r.kind == K::Jset;
}

bool is_printable(std::uint8_t b) { return b == 9 || b == 10 || b == 13 || (b >= 0x20 && b <= 0x7E); }

}  // namespace

bool probe_dsp_word_listing(std::span<const std::uint8_t> bytes) {
  const auto line = first_text_line(bytes);
  if (!line) return false;
  const std::size_t separator = line->find_first_of(" \t");
  if (separator != 1) return false;
  const char tag = (*line)[0];
  if (tag != 'F' && tag != 'I' && tag != 'P' && tag != 'X' && tag != 'Y') return false;
  const std::string_view rest = trim_ascii(line->substr(2));
  return !rest.empty() && is_hex_digit(rest.front());
}

bool probe_cooked_dsp_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kCookedHeader) return false;
  auto be32 = [&](std::size_t at) { return vq::read_be32(bytes, at).value_or(0); };
  if (bytes[26] > 4 || bytes[27] > 7) return false;
  const std::uint32_t p_offset = be32(0);
  const std::uint32_t p_size = be32(12);
  if (p_size == 0 || p_size % 4 != 0 || p_offset != kCookedHeader) return false;
  const std::uint64_t p_end = kCookedHeader + std::uint64_t{p_size};
  const std::uint32_t entry = vq::read_be16(bytes, 24).value_or(0);
  const std::uint32_t n = p_size / 4;
  if (p_end > bytes.size() || entry >= n) return false;
  std::vector<std::uint32_t> words(n);
  std::uint32_t zeros = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = kCookedHeader + std::size_t{i} * 4;
    if (bytes[at] != 0) return false;
    words[i] = be24(bytes, at + 1);
    if (words[i] == 0) ++zeros;
  }
  if ((p_size >= 8 && zeros == n) || (p_size >= 32 && zeros * 2 > n)) return false;
  std::uint64_t previous_end = p_end;
  const std::uint32_t x_offset = be32(4);
  const std::uint32_t x_size = be32(16);
  if (x_size != 0) {
    if (!cooked_section_ok(bytes, x_offset, x_size, previous_end)) return false;
    previous_end = std::uint64_t{x_offset} + x_size;
  }
  const std::uint32_t y_offset = be32(8);
  const std::uint32_t y_size = be32(20);
  if (y_size != 0 && !cooked_section_ok(bytes, y_offset, y_size, previous_end)) return false;
  dsp56k::DspInstruction record;
  const auto next_of = [&](std::uint32_t i) { return i + 1 < n ? words[i + 1] : 0u; };
  if (!decodes(words[entry], next_of(entry), entry, record)) return false;
  const std::uint32_t budget = p_size / 40;
  std::uint32_t bad = 0;
  std::uint32_t i = 0;
  while (i < n) {
    if (words[i] == 0) {
      ++i;
      continue;
    }
    if (!decodes(words[i], next_of(i), i, record)) {
      if (++bad > budget) return false;
      ++i;
      continue;
    }
    i += std::max<std::uint32_t>(1, record.word_count);
  }
  return true;
}

namespace {

std::optional<P56Probe> probe_p56_records(std::span<const std::uint8_t> bytes, bool lenient, std::uint64_t* work) {
  if (bytes.size() < kP56Header) return std::nullopt;
  P56Probe probe;
  std::uint64_t zeros = 0;
  std::uint64_t bad = 0;
  std::uint64_t records = 0;
  std::uint32_t first_address = 0;
  std::uint64_t first_p_words = 0;
  std::uint64_t printable = 0;
  std::uint64_t data_bytes = 0;
  bool doomed = false;
  std::size_t at = 0;
  while (bytes.size() - at >= kP56Header) {
    const std::uint32_t space = be24(bytes, at);
    const std::uint32_t address = be24(bytes, at + 3);
    const std::uint32_t count = be24(bytes, at + 6);
    if (space > 2 || address > 0xFFFF || count < 1 || count > 0xFFFF) break;
    const std::uint64_t length = kP56Header + 3 * std::uint64_t{count};
    if (length > bytes.size() - at) break;
    // The record's header and words are what this record costs.
    if (work != nullptr) {
      if (*work < 1 + std::uint64_t{count}) {
        *work = 0;
        return std::nullopt;
      }
      *work -= 1 + std::uint64_t{count};
    }
    const std::size_t words_at = at + kP56Header;
    if (space == 0) {
      if (records == 0 && address < 64 && address != 0) return std::nullopt;
      auto word = [&](std::uint32_t i) { return be24(bytes, words_at + 3 * std::size_t{i}); };
      dsp56k::DspInstruction record;
      if (address == 0 && count >= 2) {
        if (!decodes(word(0), word(1), 0, record) || !is_entry_jump(record)) break;
      }
      // Whether the next record continues this one in P, so that an
      // instruction may take its extension word from there.
      const std::size_t after = at + static_cast<std::size_t>(length);
      const bool continued = bytes.size() - after >= 12 && be24(bytes, after) == 0 &&
                             be24(bytes, after + 3) == ((address + count) & 0xFFFFu);
      std::uint32_t i = doomed ? count : 0;
      while (i < count) {
        const std::uint32_t w = word(i);
        if (w == 0) {
          ++zeros;
          ++i;
          continue;
        }
        const std::uint32_t next = i + 1 < count ? word(i + 1) : 0;
        if (!decodes(w, next, 0, record)) {
          ++bad;
          // Strict, the image is refused already: the rest of the record
          // costs what its count says, read or not.
          if (!lenient) break;
          ++i;
          continue;
        }
        const std::uint32_t step = std::max<std::uint32_t>(1, record.word_count);
        if (i + step > count && !continued) ++bad;
        i += step;
      }
      // Strict, one word that does not decode refuses the image: the
      // records after it are still walked for their cost and their extent,
      // but their words are no longer read.
      doomed = !lenient && bad > 0;
      probe.p_words += count;
      if (!doomed) {
        for (std::size_t b = words_at; b < words_at + 3 * std::size_t{count}; ++b) printable += is_printable(bytes[b]) ? 1 : 0;
      }
      data_bytes += 3 * std::uint64_t{count};
    } else if (space == 1) {
      probe.x_words += count;
    } else {
      probe.y_words += count;
    }
    if (records == 0) {
      first_address = address;
      first_p_words = space == 0 ? count : 0;
    }
    ++records;
    probe.bytes += length;
    at += static_cast<std::size_t>(length);
    if (bytes.size() - at <= 8) break;
  }
  if (records == 0 || doomed) return std::nullopt;
  if (probe.p_words < (lenient ? 2u : 4u)) return std::nullopt;
  if (bad > (lenient ? probe.p_words / 10 : 0)) return std::nullopt;
  if (probe.p_words >= 8 && zeros * 2 > probe.p_words) return std::nullopt;
  const bool placed = first_address == 0 || (first_address >= 64 && first_address % 2 == 0);
  if (records == 1 && first_p_words < 16 && !placed) return std::nullopt;
  if (!lenient) {
    if (records == 1 && first_address > 0x1FF) return std::nullopt;
    if (data_bytes >= 9 && printable * 4 > data_bytes * 3) return std::nullopt;
  }
  return probe;
}

}  // namespace

std::optional<P56Probe> probe_p56_image(std::span<const std::uint8_t> bytes, bool lenient) {
  return probe_p56_records(bytes, lenient, nullptr);
}

std::optional<P56Probe> probe_p56_image_within(std::span<const std::uint8_t> bytes, bool lenient,
                                               std::uint64_t& work) {
  return probe_p56_records(bytes, lenient, &work);
}

std::optional<P56Probe> probe_p56_image_strict(std::span<const std::uint8_t> bytes) {
  return probe_p56_image(bytes, false);
}

DspInputFormat detect_dsp_input_format(std::optional<std::string_view> file_name, std::span<const std::uint8_t> bytes) {
  if (file_name) {
    const std::string ext = lower_extension(*file_name);
    if (ext == "p56") return DspInputFormat::P56;
    if (ext == "lod") return DspInputFormat::Lod;
    if (ext == "out" && probe_dsp_word_listing(bytes)) return DspInputFormat::WordListing;
    if (ext == "dsp" && probe_cooked_dsp_image(bytes)) return DspInputFormat::Cooked;
    if (ext == "out56") return DspInputFormat::WordListing;
  }
  if (starts_lod_text(bytes)) return DspInputFormat::Lod;
  if (probe_dsp_word_listing(bytes)) return DspInputFormat::WordListing;
  if (probe_cooked_dsp_image(bytes)) return DspInputFormat::Cooked;
  if (probe_p56_image_strict(bytes)) return DspInputFormat::P56;
  return DspInputFormat::NotDsp;
}

}  // namespace vq::dsp_dis
