#include "vq/atari_text/codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/atari_text/st_charset.hpp"
#include "vq/base/text.hpp"

namespace vq::atari_text {
namespace {

constexpr std::array<std::uint8_t, 3> kEscapeBytes{0xEE, 0x80, 0x80};  // U+E000
constexpr std::uint32_t kSpanTextLen = 6;

// The well-formed UTF-8 byte sequences by their lead byte; every byte after
// the second lies in 80..BF. Overlong forms, surrogates and values past
// U+10FFFF have no row, which makes them ill-formed.
struct LeadRule {
  std::uint8_t first_lead, last_lead;
  std::uint8_t length;
  std::uint8_t second_lo, second_hi;
};
constexpr std::array<LeadRule, 8> kLeadRules{{
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
}};

struct Sequence {
  std::size_t length;  // of the character, or of the maximal ill-formed subpart
  bool well_formed;
};

// The sequence that starts at `pos`. An ill-formed one is as long as the
// longest prefix that could still have begun a character (at least one
// byte), the Unicode practice for replacing ill-formed subsequences; at the
// end of the input that is all that is left.
Sequence sequence_at(std::span<const std::uint8_t> in, std::size_t pos) {
  const std::uint8_t lead = in[pos];
  if (lead < 0x80) return {1, true};
  const auto rule = std::find_if(kLeadRules.begin(), kLeadRules.end(),
                                 [&](const LeadRule& r) { return lead >= r.first_lead && lead <= r.last_lead; });
  if (rule == kLeadRules.end()) return {1, false};
  std::size_t length = 1;
  std::uint8_t lo = rule->second_lo;
  std::uint8_t hi = rule->second_hi;
  while (length < rule->length && pos + length < in.size()) {
    const std::uint8_t b = in[pos + length];
    if (b < lo || b > hi) break;
    ++length;
    lo = 0x80;
    hi = 0xBF;
  }
  return {length, length == rule->length};
}

bool is_escape_at(std::span<const std::uint8_t> in, std::size_t pos) {
  return in.size() - pos >= kEscapeBytes.size() &&
         std::equal(kEscapeBytes.begin(), kEscapeBytes.end(), in.begin() + pos);
}

// Where the input first needs escaping (an ill-formed byte or a U+E000), or
// its length when it needs none.
std::size_t first_escape(std::span<const std::uint8_t> in) {
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (in[pos] < 0x80) {
      ++pos;
      continue;
    }
    const Sequence seq = sequence_at(in, pos);
    if (!seq.well_formed || is_escape_at(in, pos)) return pos;
    pos += seq.length;
  }
  return pos;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void append_escape(std::string& out) {
  out.append(reinterpret_cast<const char*>(kEscapeBytes.data()), kEscapeBytes.size());
}

}  // namespace

std::string AtariTextError::message() const {
  switch (kind) {
    case AtariTextErrorKind::TooLong:
      return fmt::format("text of {} bytes is too long to escape (at most {} bytes)", length, kMaxEscapedInputBytes);
  }
  return "internal: unknown Atari text error";
}

std::expected<DecodedText, AtariTextError> decode_atari_text(std::span<const std::uint8_t> bytes) {
  std::size_t pos = first_escape(bytes);
  if (pos == bytes.size()) return DecodedText(as_text(bytes));
  if (bytes.size() > kMaxEscapedInputBytes) {
    return std::unexpected(AtariTextError{AtariTextErrorKind::TooLong, bytes.size()});
  }

  std::string text;
  text.reserve(bytes.size() + 8);
  std::vector<DecodedSpan> spans;
  // Everything before the first escape is well-formed and copies as it is.
  text.append(as_text(bytes.first(pos)));
  const auto add_span = [&](std::size_t byte_offset, std::size_t byte_len) {
    spans.push_back({static_cast<std::uint32_t>(text.size()), kSpanTextLen, static_cast<std::uint32_t>(byte_offset),
                     static_cast<std::uint32_t>(byte_len)});
  };
  while (pos < bytes.size()) {
    const Sequence seq = sequence_at(bytes, pos);
    if (seq.well_formed) {
      if (is_escape_at(bytes, pos)) {
        add_span(pos, kEscapeBytes.size());
        append_escape(text);
        append_escape(text);
      } else {
        text.append(as_text(bytes.subspan(pos, seq.length)));
      }
    } else {
      for (std::size_t k = pos; k < pos + seq.length; ++k) {
        const std::uint8_t b = bytes[k];
        if (b < 0x80) {
          text.push_back(static_cast<char>(b));
          continue;
        }
        add_span(k, 1);
        append_escape(text);
        // U+E000 + b in UTF-8.
        text.push_back(static_cast<char>(0xEE));
        text.push_back(static_cast<char>(0x80 + (b >> 6)));
        text.push_back(static_cast<char>(b & 0xBF));
      }
    }
    pos += seq.length;
  }
  return DecodedText(std::move(text), std::move(spans));
}

EncodedBytes encode_atari_text(std::string_view text) {
  const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!find_private_use_bytes(text)) return EncodedBytes(in);

  std::vector<std::uint8_t> out;
  out.reserve(in.size());
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (!is_escape_at(in, pos)) {
      out.push_back(in[pos++]);
      continue;
    }
    const std::size_t next = pos + kEscapeBytes.size();
    if (is_escape_at(in, next)) {
      out.insert(out.end(), kEscapeBytes.begin(), kEscapeBytes.end());
      pos = next + kEscapeBytes.size();
    } else if (in.size() - next >= 3 && in[next] == 0xEE && (in[next + 1] == 0x82 || in[next + 1] == 0x83) &&
               (in[next + 2] & 0xC0) == 0x80) {
      // U+E080..U+E0FF: the byte 0x80..0xFF.
      out.push_back(static_cast<std::uint8_t>(((in[next + 1] & 0x03) << 6) | (in[next + 2] & 0x3F)));
      pos = next + 3;
    } else {
      // A U+E000 that starts no pair stands for itself.
      out.insert(out.end(), kEscapeBytes.begin(), kEscapeBytes.end());
      pos = next;
    }
  }
  return EncodedBytes(std::move(out));
}

std::string atari_printable_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b >= 0x80) {
      append_utf8(out, atari_st_high_half[b - 0x80]);
    } else if (b >= 0x20 && b <= 0x7E) {
      out.push_back(static_cast<char>(b));
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += hex_upper(b, 2);
    }
  }
  return out;
}

bool find_private_use_bytes(std::string_view text) {
  return text.find(std::string_view(reinterpret_cast<const char*>(kEscapeBytes.data()), kEscapeBytes.size())) !=
         std::string_view::npos;
}

}  // namespace vq::atari_text
