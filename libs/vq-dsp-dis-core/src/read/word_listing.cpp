#include <fmt/format.h>

#include "read/text_fields.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/writers.hpp"

namespace vq::dsp_dis {

namespace {

// A missing field becomes nullopt, which parse_hex_field reports as "missing ..." with the line
// number.
std::optional<std::string_view> token_at(const std::vector<std::string_view>& tokens, std::size_t i) {
  if (i < tokens.size()) return tokens[i];
  return std::nullopt;
}

}  // namespace

std::expected<DspProgram, DspReadError> read_dsp_word_listing(std::string_view text) {
  DspProgram program;
  const std::vector<std::string_view> lines = read::split_lines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::vector<std::string_view> tokens = read::split_tokens(lines[index]);
    if (tokens.empty()) continue;
    const std::uint64_t line = std::uint64_t{index} + 1;
    const std::string_view tag = tokens[0];
    // A tag longer than one character becomes '\0', which matches no record and ends in the
    // unknown tag error.
    const char t = tag.size() == 1 ? tag[0] : '\0';
    if (t == 'P' || t == 'X' || t == 'Y') {
      const auto address = parse_listing_hex_field(token_at(tokens, 1), index, "word address", 0xFFFF);
      if (!address) return std::unexpected(address.error());
      const auto value = parse_listing_hex_field(token_at(tokens, 2), index, "word value", 0xFFFFFF);
      if (!value) return std::unexpected(value.error());
      if (tokens.size() > 3) {
        return std::unexpected(DspReadError::parse(fmt::format("unexpected trailing token {}", tokens[3]), line));
      }
      const DspMemorySpace space = t == 'P' ? DspMemorySpace::P : t == 'X' ? DspMemorySpace::X : DspMemorySpace::Y;
      // A later record for the same address replaces the earlier one.
      set_dsp_word(program.words(space), *address, *value);
    } else if (t == 'I' || t == 'F') {
      const auto value = parse_listing_hex_field(token_at(tokens, 1), index, "symbol value", 0xFFFFFF);
      if (!value) return std::unexpected(value.error());
      if (tokens.size() < 3) return std::unexpected(DspReadError::parse("symbol record missing name", line));
      if (tokens.size() > 3) {
        return std::unexpected(DspReadError::parse(fmt::format("unexpected trailing token {}", tokens[3]), line));
      }
      // The name is copied because the tokens are views into the input text. The record names no
      // memory space, hence None, which collect_untargeted_symbols treats as possibly P.
      program.symbols.push_back(DspSymbol{std::string(tokens[2]), *value, t == 'F', DspSymbolSpace::None});
    } else {
      return std::unexpected(DspReadError::parse(fmt::format("unknown record tag {}", tag), line));
    }
  }
  // Symbols alone are not enough, but words in one of the three spaces are.
  if (program.p_words.empty() && program.x_words.empty() && program.y_words.empty()) {
    return std::unexpected(DspReadError::no_program_words());
  }
  return program;
}

// Address 0x40 with word 0xC in P becomes "P 0040 00000C". The start entry and the symbols' spaces
// have no record here, so they are not written.
std::string write_dsp_word_listing_text(const DspProgram& program) {
  std::string out;
  for (const DspMemorySpace space : {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y}) {
    for (const auto& [address, word] : program.words(space)) {
      out += fmt::format("{} {:04X} {:06X}\n", fmt_dsp_memory_space(space), address, word);
    }
  }
  for (const DspSymbol& s : program.symbols) {
    // The mask keeps the value within the 0xFFFFFF that the reader accepts for symbols.
    out += fmt::format("{} {:06X} {}\n", s.fractional ? 'F' : 'I', s.value & 0xFFFFFFu, s.name);
  }
  return out;
}

}  // namespace vq::dsp_dis

