// The assembly passes: statements laid out until the symbol table is
// stable, then encoded into the P, X and Y word maps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/eval.hpp"
#include "vq/dsp_asm/options.hpp"
#include "vq/dsp_asm/statement.hpp"
#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_asm {

// A symbol's value and the space it was placed in (P, X, Y or None).
struct DspSymbol {
  std::int64_t value = 0;
  DspAsmSpace space = DspAsmSpace::None;
  friend bool operator==(const DspSymbol&, const DspSymbol&) = default;
};

using DspSymbolTable = std::unordered_map<std::string, DspSymbol>;

// The symbols one pass evaluates against: "*" is the statement's location;
// an unknown name gets `undefined_answer` (0 while laying out, nothing in
// the final pass).
class DspPassResolver final : public DspResolver {
 public:
  DspPassResolver(const DspSymbolTable& symbols, std::optional<std::int64_t> undefined_answer, std::uint32_t location,
                  bool short_ok)
      : undefined_answer_(undefined_answer), symbols_(symbols), location_(location), short_ok_(short_ok) {}

  std::optional<std::int64_t> resolve(std::string_view name) const override;
  // Whether an absolute address written without a force may take the
  // short form.
  bool short_ok() const { return short_ok_; }
  std::uint32_t location() const { return location_; }

 private:
  std::optional<std::int64_t> undefined_answer_;
  const DspSymbolTable& symbols_;
  std::uint32_t location_;
  bool short_ok_;
};

struct DspFillBlock {
  DspAsmSpace space = DspAsmSpace::P;
  std::uint32_t start = 0;
  std::uint32_t count = 1;
  std::uint32_t value = 0;
  friend bool operator==(const DspFillBlock&, const DspFillBlock&) = default;
};

struct DspAssembledProgram {
  std::vector<DspFillBlock> blocks;  // in statement order
  DspSymbolTable symbols;             // no order: writers sort
  dsp_dis::DspWordMap p_words;
  dsp_dis::DspWordMap x_words;
  dsp_dis::DspWordMap y_words;
  std::array<std::uint32_t, 3> final_counters{};  // P, X, Y
};

// Failure leaves its errors in the sink.
std::optional<DspAssembledProgram> dsp_assemble_passes(std::span<const DspStatement> statements,
                                                       const DspAsmOptions& options, std::string_view source_name,
                                                       DspDiagnosticSink& sink);

// Most words one run stores; past that the run fails.
inline constexpr std::uint64_t kDspMaxStoredWords = 16777216;

// The same, telling how many layout passes ran, with the word limit given.
std::optional<DspAssembledProgram> dsp_assemble_passes_counted(std::span<const DspStatement> statements,
                                                               const DspAsmOptions& options,
                                                               std::string_view source_name, DspDiagnosticSink& sink,
                                                               std::size_t& layout_passes,
                                                               std::uint64_t max_words = kDspMaxStoredWords);

}  // namespace vq::dsp_asm
