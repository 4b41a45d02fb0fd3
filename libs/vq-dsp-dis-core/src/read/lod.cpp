// The .lod text of Motorola-style loaders: record lines begin with "_",
// body lines carry the words of the record before them.
#include <fmt/format.h>

#include <array>
#include <map>
#include <set>

#include "read/text_fields.hpp"
#include "vq/base/text.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/writers.hpp"

namespace vq::dsp_dis {

namespace {

// At most one 64 K-word space is filled by one block, however large its
// count.
constexpr std::uint64_t kMaxBlockWords = 0x10000;

std::optional<std::string_view> token_at(const std::vector<std::string_view>& tokens, std::size_t i) {
  if (i < tokens.size()) return tokens[i];
  return std::nullopt;
}

// One of p, x, y in either case.
std::optional<DspMemorySpace> space_letter(std::optional<std::string_view> token) {
  if (!token || token->size() != 1) return std::nullopt;
  switch ((*token)[0]) {
    case 'p':
    case 'P': return DspMemorySpace::P;
    case 'x':
    case 'X': return DspMemorySpace::X;
    case 'y':
    case 'Y': return DspMemorySpace::Y;
    default: return std::nullopt;
  }
}

// The words of one space while the text is read: runs of one word each, in
// address order, that later writes cut and replace as `set_dsp_word` would
// replace single words. A block of 65,536 words is one run however often
// the text repeats it; the word map is made once, at the end.
class SpaceRuns {
 public:
  explicit SpaceRuns(std::uint64_t& steps) : steps_(&steps) {}

  void set(std::uint32_t address, std::uint32_t word) { assign(address, address + 1, word); }

  // min(count, 65,536) copies of `word` from `address` up, wrapping from
  // $FFFF to $0000.
  void fill(std::uint32_t address, std::uint64_t count, std::uint32_t word) {
    const std::uint64_t n = std::min(count, kMaxBlockWords);
    const std::uint64_t below_top = std::min<std::uint64_t>(n, kMaxBlockWords - address);
    if (below_top > 0) assign(address, static_cast<std::uint32_t>(address + below_top), word);
    if (n > below_top) assign(0, static_cast<std::uint32_t>(n - below_top), word);
  }

  void store(DspWordMap& words) const {
    for (const auto& [start, run] : runs_) {
      for (std::uint32_t a = start; a < run.end; ++a) {
        set_dsp_word(words, a, run.word);
        ++*steps_;
      }
    }
  }

 private:
  struct Run {
    std::uint32_t end = 0;  // exclusive
    std::uint32_t word = 0;
  };

  // A run boundary at `at`: the run that holds it on both sides is cut.
  void cut(std::uint32_t at) {
    ++*steps_;
    auto it = runs_.upper_bound(at);
    if (it == runs_.begin()) return;
    --it;
    if (it->first < at && it->second.end > at) {
      runs_.emplace_hint(std::next(it), at, Run{it->second.end, it->second.word});
      it->second.end = at;
    }
  }

  // A write adds at most three runs (two by its cuts, one laid down), and a
  // run is replaced at most once: the runs a whole text replaces are at
  // most three per write.
  void assign(std::uint32_t start, std::uint32_t end, std::uint32_t word) {
    ++*steps_;
    // Data lines mostly write upwards, past every run so far.
    if (runs_.empty() || runs_.rbegin()->second.end <= start) {
      runs_.emplace_hint(runs_.end(), start, Run{end, word});
      return;
    }
    cut(start);
    cut(end);
    auto first = runs_.lower_bound(start);
    const auto last = runs_.lower_bound(end);
    for (auto it = first; it != last; ++it) ++*steps_;
    first = runs_.erase(first, last);
    runs_.emplace_hint(first, start, Run{end, word});
  }

  std::map<std::uint32_t, Run> runs_;
  std::uint64_t* steps_;
};

class LodReader {
 public:
  explicit LodReader(std::uint64_t& steps) : steps_(&steps), spaces_{SpaceRuns(steps), SpaceRuns(steps), SpaceRuns(steps)} {}

  std::expected<DspProgram, DspReadError> run(std::string_view text) {
    const std::vector<std::string_view> lines = read::split_lines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
      ++*steps_;
      std::string_view line = lines[index];
      if (const std::size_t semicolon = line.find(';'); semicolon != std::string_view::npos) line = line.substr(0, semicolon);
      line = vq::trim_white_space(line);
      if (line.empty()) continue;
      const auto handled = line.starts_with('_') ? record(line.substr(1), index) : body(line, index);
      if (!handled) return std::unexpected(handled.error());
    }
    flush_pending();
    for (const DspMemorySpace space : {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y}) {
      runs(space).store(program_.words(space));
    }
    if (program_.p_words.empty() && program_.x_words.empty() && program_.y_words.empty()) {
      return std::unexpected(DspReadError::no_program_words());
    }
    return std::move(program_);
  }

 private:
  void flush_pending() {
    if (const auto* pending = std::get_if<BlockPending>(&mode_)) {
      runs(pending->space).fill(pending->address, pending->count, 0);
      mode_ = LodNone{};
    }
  }

  std::expected<void, DspReadError> record(std::string_view text, std::size_t index) {
    flush_pending();
    const std::vector<std::string_view> tokens = read::split_tokens(text);
    if (tokens.empty()) return std::unexpected(DspReadError::parse("empty record", std::uint64_t{index} + 1));
    const std::string_view name = tokens[0];
    mode_ = LodNone{};
    if (name == "DATA") {
      const auto space = space_letter(token_at(tokens, 1));
      if (!space) return {};
      const auto address = parse_lod_hex_field(token_at(tokens, 2), index, "data address", 0xFFFF);
      if (!address) return std::unexpected(address.error());
      mode_ = LodData{*space, *address};
    } else if (name == "BLOCKDATA") {
      const auto space = space_letter(token_at(tokens, 1));
      if (!space) return {};
      const auto address = parse_lod_hex_field(token_at(tokens, 2), index, "blockdata address", 0xFFFF);
      if (!address) return std::unexpected(address.error());
      const auto count = parse_lod_blockdata_count(token_at(tokens, 3), index);
      if (!count) return std::unexpected(count.error());
      if (tokens.size() > 4) {
        const auto fill = parse_lod_hex_field(tokens[4], index, "fill word", 0xFFFFFF);
        if (!fill) return std::unexpected(fill.error());
        runs(*space).fill(*address, *count, *fill);
      } else {
        mode_ = BlockPending{*space, *address, *count};
      }
    } else if (name == "START") {
      if (tokens.size() < 2) return std::unexpected(DspReadError::parse("_START missing name", std::uint64_t{index} + 1));
      std::uint32_t entry = 0;
      if (tokens.size() > 2) {
        const auto parsed = parse_lod_hex_field(tokens[2], index, "entry address", 0xFFFF);
        if (!parsed) return std::unexpected(parsed.error());
        entry = *parsed;
      }
      program_.start = DspStart{std::string(tokens[1]), entry};
    } else if (name == "SYMBOL") {
      if (const auto space = space_letter(token_at(tokens, 1))) {
        const DspSymbolSpace s = *space == DspMemorySpace::P   ? DspSymbolSpace::P
                                 : *space == DspMemorySpace::X ? DspSymbolSpace::X
                                                               : DspSymbolSpace::Y;
        mode_ = LodSymbols{s};
      }
    }
    return {};
  }

  std::expected<void, DspReadError> body(std::string_view line, std::size_t index) {
    if (auto* data = std::get_if<LodData>(&mode_)) {
      for (const std::string_view token : read::split_tokens(line)) {
        ++*steps_;
        const auto word = parse_lod_hex_field(token, index, "data word", 0xFFFFFF);
        if (!word) return std::unexpected(word.error());
        runs(data->space).set(data->address, *word);
        data->address = (data->address + 1) & 0xFFFFu;
      }
    } else if (const auto* pending = std::get_if<BlockPending>(&mode_)) {
      const auto fill = parse_lod_hex_field(line, index, "fill word", 0xFFFFFF);
      if (!fill) return std::unexpected(fill.error());
      runs(pending->space).fill(pending->address, pending->count, *fill);
      mode_ = LodNone{};
    } else if (const auto* symbols = std::get_if<LodSymbols>(&mode_)) {
      const std::vector<std::string_view> tokens = read::split_tokens(line);
      if (tokens.size() < 3) return {};
      const auto value = read::parse_hex_token(tokens[2]);
      if (!value) return {};
      const bool fractional = tokens[1] == "F" || tokens[1] == "f";
      program_.symbols.push_back(DspSymbol{std::string(tokens[0]), *value & 0xFFFFFFu, fractional, symbols->space});
    }
    return {};
  }

  SpaceRuns& runs(DspMemorySpace space) { return spaces_[static_cast<std::size_t>(space)]; }

  std::uint64_t* steps_;
  std::array<SpaceRuns, 3> spaces_;  // P, X, Y
  DspProgram program_;
  LodMode mode_ = LodNone{};
};

}  // namespace

std::expected<DspProgram, DspReadError> read_dsp_lod(std::string_view text) {
  std::uint64_t steps = 0;
  return LodReader(steps).run(text);
}

std::expected<DspProgram, DspReadError> read_dsp_lod_counting(std::string_view text, std::uint64_t& steps) {
  return LodReader(steps).run(text);
}

std::string write_dsp_lod_text(const DspProgram& program, std::span<const DspFillRecord> fills) {
  std::string out;
  if (program.start) {
    out += fmt::format("_START {} {:04X}\n", program.start->name, program.start->entry);
  } else {
    out += "_START MAIN\n";
  }
  for (const DspMemorySpace space : {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y}) {
    // The words of a fill block are written once, as the block.
    std::set<std::uint32_t> breaks;
    for (const DspFillRecord& f : fills) {
      if (f.space != space) continue;
      for (std::uint64_t i = 0; i < f.count; ++i) {
        const std::uint64_t a = std::uint64_t{f.start} + i;
        breaks.insert(a > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(a));
        if (a >= 0xFFFFFFFFu) break;
      }
    }
    for (const WordRun& run : collect_word_runs_with_breaks(program.words(space), breaks)) {
      out += fmt::format("_DATA {} {:04X}\n", fmt_dsp_memory_space(space), run.start);
      for (std::size_t i = 0; i < run.words.size(); ++i) {
        out += fmt::format("{:06X}", run.words[i]);
        out += (i % 8 == 7 || i + 1 == run.words.size()) ? '\n' : ' ';
      }
    }
  }
  for (const DspFillRecord& f : fills) {
    out += fmt::format("_BLOCKDATA {} {:04X} {:04X}\n{:06X}\n", fmt_dsp_memory_space(f.space), f.start, f.count, f.value);
  }
  out += "_END\n";
  return out;
}

}  // namespace vq::dsp_dis

