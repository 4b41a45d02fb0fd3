#include "vq/dsp_asm/assemble.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "vq/dsp_asm/ir.hpp"
#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_asm {

std::optional<std::int64_t> DspPassResolver::resolve(std::string_view name) const {
  if (name == "*") return location_;
  const auto it = symbols_.find(std::string(name));
  if (it == symbols_.end()) return undefined_answer_;
  return it->second.value;
}

namespace {

constexpr std::size_t kMaxLayoutPasses = 20;

constexpr std::string_view kUnresolved = "unresolved expression (undefined symbol)";
constexpr std::string_view kOutOfRange = "address/count out of 16-bit range";
constexpr std::string_view kLSpace = "L: space is not supported here";

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

std::uint32_t clamp16(std::int64_t v) {
  if (v < 0) return 0;
  if (v > 0xFFFF) return 0xFFFF;
  return static_cast<std::uint32_t>(v);
}

// The counter rounded up to a multiple of the smallest power of two not
// below n (n at least 2, at most $FFFF).
std::uint32_t round_to_power_of_two(std::uint32_t counter, std::uint32_t n) {
  std::uint32_t p = 1;
  while (p < n) p <<= 1;
  const std::uint32_t m = p - 1;
  return saturating_add(counter, m) & ~m;
}

std::uint32_t round_to_multiple(std::uint32_t counter, std::uint32_t n) {
  const std::uint32_t rest = counter % n;
  return rest == 0 ? counter : saturating_add(counter, n - rest);
}

std::size_t index_of(DspAsmSpace s) {
  switch (s) {
    case DspAsmSpace::X: return 1;
    case DspAsmSpace::Y: return 2;
    default: return 0;
  }
}

// One pass's location counters and current space.
struct Counters {
  std::array<std::uint32_t, 3> at{};
  DspAsmSpace current = DspAsmSpace::P;

  explicit Counters(const DspAsmOptions& o) : at{o.p_start, o.x_start, o.y_start} {}
  std::uint32_t& of(DspAsmSpace s) { return at[index_of(s)]; }
  std::uint32_t& here() { return of(current); }
};

// The space a Dc, Ds, Dsm or Bsc works in: its own when P, X or Y, else the
// current one.
DspAsmSpace statement_space(DspAsmSpace written, DspAsmSpace current) {
  if (written == DspAsmSpace::P || written == DspAsmSpace::X || written == DspAsmSpace::Y) return written;
  return current;
}

DspAsmSpace org_space(DspAsmSpace target) { return target == DspAsmSpace::L ? DspAsmSpace::X : target; }

class Passes {
 public:
  Passes(std::span<const DspStatement> statements, const DspAsmOptions& options, std::string_view source,
         DspDiagnosticSink& sink, std::uint64_t max_words)
      : statements_(statements), options_(options), source_(source), sink_(sink), max_words_(max_words) {}

  std::optional<DspAssembledProgram> run() {
    if (!check_duplicates()) return std::nullopt;
    DspSymbolTable previous;
    for (const DspPredefinedSymbol& s : options_.predefined) previous[s.name] = DspSymbol{s.value, DspAsmSpace::None};
    bool converged = false;
    for (std::size_t pass = 0; pass < kMaxLayoutPasses; ++pass) {
      DspSymbolTable next = layout_pass(previous);
      ++layout_passes_;
      const bool same = next.size() == previous.size() && std::all_of(next.begin(), next.end(), [&](const auto& e) {
                          const auto it = previous.find(e.first);
                          return it != previous.end() && it->second == e.second;
                        });
      previous = std::move(next);
      if (same) {
        converged = true;
        break;
      }
    }
    if (!converged) {
      push_dsp_error(sink_, source_, 0, "symbol layout did not converge (internal limit)");
      return std::nullopt;
    }
    DspAssembledProgram program;
    program.symbols = std::move(previous);
    final_pass(program);
    if (sink_.error_count != 0) return std::nullopt;
    return program;
  }

  std::size_t layout_passes() const { return layout_passes_; }

 private:
  bool check_duplicates() {
    std::set<std::string> seen;
    for (const DspStatement& s : statements_) {
      if (!s.label) continue;
      if (!seen.insert(*s.label).second) {
        push_dsp_error_owned(sink_, source_, s.line, fmt::format("duplicate label '{}'", *s.label));
      }
    }
    return sink_.error_count == 0;
  }

  // The layout value: unresolved counts as 0.
  std::int64_t layout_value(const DspExpr& e, const DspSymbolTable& table, std::uint32_t location) const {
    return dsp_eval_expr(e, DspPassResolver(table, 0, location, false)).value_or(0);
  }

  DspSymbolTable layout_pass(const DspSymbolTable& previous) const {
    DspSymbolTable next;
    for (const auto& [name, symbol] : previous) {
      if (symbol.space == DspAsmSpace::None) next.emplace(name, symbol);
    }
    Counters c(options_);
    std::int64_t rs = 0;
    auto define = [&](const DspStatement& s, std::int64_t value, DspAsmSpace space) {
      if (s.label) next[*s.label] = DspSymbol{value, space};
    };
    auto define_here = [&](const DspStatement& s) { define(s, c.here(), c.current); };
    for (const DspStatement& s : statements_) {
      bool stop = false;
      std::visit(
          [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, DspStmtEqu>) {
              define(s, layout_value(k.value, previous, c.here()), DspAsmSpace::None);
            } else if constexpr (std::is_same_v<T, DspStmtOrg>) {
              const DspAsmSpace target = org_space(k.space);
              const std::uint32_t value = clamp16(layout_value(k.address, previous, c.of(target)));
              c.of(target) = value;
              if (k.space == DspAsmSpace::L) c.of(DspAsmSpace::Y) = value;
              c.current = target;
              define_here(s);
            } else if constexpr (std::is_same_v<T, DspStmtDc>) {
              const DspAsmSpace space = statement_space(k.space, c.current);
              define(s, c.of(space), space);
              c.of(space) = saturating_add(c.of(space), k.values.size());
            } else if constexpr (std::is_same_v<T, DspStmtDs> || std::is_same_v<T, DspStmtBsc>) {
              const DspAsmSpace space = statement_space(k.space, c.current);
              define(s, c.of(space), space);
              c.of(space) = saturating_add(c.of(space), clamp16(layout_value(k.count, previous, c.of(space))));
            } else if constexpr (std::is_same_v<T, DspStmtDsm>) {
              const DspAsmSpace space = statement_space(k.space, c.current);
              const std::uint32_t n = clamp16(layout_value(k.count, previous, c.of(space)));
              if (n >= 2) c.of(space) = round_to_power_of_two(c.of(space), n);
              define(s, c.of(space), space);
              c.of(space) = saturating_add(c.of(space), clamp16(layout_value(k.count, previous, c.of(space))));
            } else if constexpr (std::is_same_v<T, DspStmtAlign>) {
              const std::uint32_t n = clamp16(layout_value(k.boundary, previous, c.here()));
              if (n >= 2) c.here() = round_to_multiple(c.here(), n);
              define_here(s);
            } else if constexpr (std::is_same_v<T, DspStmtRsSet>) {
              define_here(s);
              rs = k.value ? layout_value(*k.value, previous, c.here()) : 0;
            } else if constexpr (std::is_same_v<T, DspStmtRs>) {
              define(s, rs, DspAsmSpace::None);
              rs = static_cast<std::int64_t>(static_cast<std::uint64_t>(rs) +
                                             static_cast<std::uint64_t>(layout_value(k.count, previous, c.here())));
            } else if constexpr (std::is_same_v<T, DspStmtEnd>) {
              define_here(s);
              stop = true;
            } else if constexpr (std::is_same_v<T, DspStmtInstruction>) {
              define_here(s);
              const DspPassResolver resolver(previous, 0, c.here(), options_.operand_size_mode == 0);
              const auto words = dsp_lower_and_encode(k, resolver, options_.operand_size_mode != 0);
              c.here() = saturating_add(c.here(), words ? words->size() : 1);
            } else {
              define_here(s);
            }
          },
          s.kind);
      if (stop) break;
    }
    return next;
  }

  void error(const DspStatement& s, std::string_view message) { push_dsp_error(sink_, source_, s.line, message); }

  // The value of a final-pass operand limited to $0000-$FFFF, or nothing
  // after its error.
  std::optional<std::uint32_t> value16(const DspStatement& s, const DspExpr& e, const DspSymbolTable& table,
                                       std::uint32_t location) {
    const auto v = dsp_eval_expr(e, DspPassResolver(table, std::nullopt, location, false));
    if (!v) {
      error(s, kUnresolved);
      return std::nullopt;
    }
    if (*v < 0 || *v > 0xFFFF) {
      error(s, kOutOfRange);
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
  }

  void store(dsp_dis::DspWordMap& words, std::uint32_t address, std::uint32_t value) {
    if (too_large_) return;
    if (++stored_ > max_words_) {
      too_large_ = true;
      push_dsp_error_owned(sink_, source_, 0, fmt::format("program too large (more than {} words)", max_words_));
      return;
    }
    dsp_dis::set_dsp_word(words, address, value);
  }

  dsp_dis::DspWordMap& map_of(DspAssembledProgram& p, DspAsmSpace s) {
    switch (s) {
      case DspAsmSpace::X: return p.x_words;
      case DspAsmSpace::Y: return p.y_words;
      default: return p.p_words;
    }
  }

  void final_pass(DspAssembledProgram& program) {
    const DspSymbolTable& table = program.symbols;
    Counters c(options_);
    for (const DspStatement& s : statements_) {
      bool stop = false;
      std::visit(
          [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, DspStmtOrg>) {
              const DspAsmSpace target = org_space(k.space);
              c.current = target;
              const auto v = value16(s, k.address, table, c.of(target));
              if (!v) return;
              c.of(target) = *v;
              if (k.space == DspAsmSpace::L) c.of(DspAsmSpace::Y) = *v;
            } else if constexpr (std::is_same_v<T, DspStmtDc>) {
              if (k.space == DspAsmSpace::L) return error(s, kLSpace);
              const DspAsmSpace space = statement_space(k.space, c.current);
              for (const DspExpr& value : k.values) {
                const auto v = dsp_eval_expr(value, DspPassResolver(table, std::nullopt, c.of(space), false));
                if (v) {
                  store(map_of(program, space), c.of(space), static_cast<std::uint32_t>(*v & 0xFFFFFF));
                } else {
                  error(s, kUnresolved);
                }
                c.of(space) = saturating_add(c.of(space), 1);
              }
            } else if constexpr (std::is_same_v<T, DspStmtDs> || std::is_same_v<T, DspStmtDsm>) {
              if (k.space == DspAsmSpace::L) return error(s, kLSpace);
              const DspAsmSpace space = statement_space(k.space, c.current);
              const auto n = value16(s, k.count, table, c.of(space));
              if (!n) return;
              if (std::is_same_v<T, DspStmtDsm> && *n >= 2) c.of(space) = round_to_power_of_two(c.of(space), *n);
              c.of(space) = saturating_add(c.of(space), *n);
            } else if constexpr (std::is_same_v<T, DspStmtBsc>) {
              if (k.space == DspAsmSpace::L) return error(s, kLSpace);
              const DspAsmSpace space = statement_space(k.space, c.current);
              const std::uint32_t at = c.of(space);
              const auto n = value16(s, k.count, table, at);
              if (!n) return;
              const auto fill = dsp_eval_expr(k.fill, DspPassResolver(table, std::nullopt, at, false));
              if (!fill) return error(s, kUnresolved);
              const auto value = static_cast<std::uint32_t>(*fill & 0xFFFFFF);
              for (std::uint32_t i = 0; i < *n; ++i) store(map_of(program, space), saturating_add(at, i), value);
              if (*n != 0) program.blocks.push_back(DspFillBlock{space, at, *n, value});
              c.of(space) = saturating_add(at, *n);
            } else if constexpr (std::is_same_v<T, DspStmtAlign>) {
              const auto n = value16(s, k.boundary, table, c.here());
              if (!n) return;
              if (*n >= 2) c.here() = round_to_multiple(c.here(), *n);
            } else if constexpr (std::is_same_v<T, DspStmtEnd>) {
              stop = true;
            } else if constexpr (std::is_same_v<T, DspStmtInstruction>) {
              const DspPassResolver resolver(table, std::nullopt, c.here(), options_.operand_size_mode == 0);
              const auto words = dsp_lower_and_encode(k, resolver, options_.operand_size_mode != 0);
              if (!words) return error(s, fmt_dsp_lower_error(words.error()));
              for (std::size_t i = 0; i < words->size(); ++i) {
                store(map_of(program, c.current), saturating_add(c.here(), i), (*words)[i] & 0xFFFFFF);
              }
              c.here() = saturating_add(c.here(), words->size());
            }
          },
          s.kind);
      if (stop) break;
    }
    program.final_counters = c.at;
  }

  std::span<const DspStatement> statements_;
  const DspAsmOptions& options_;
  std::string_view source_;
  DspDiagnosticSink& sink_;
  std::uint64_t max_words_;
  std::size_t layout_passes_ = 0;
  std::uint64_t stored_ = 0;
  bool too_large_ = false;
};

}  // namespace

std::optional<DspAssembledProgram> dsp_assemble_passes(std::span<const DspStatement> statements,
                                                       const DspAsmOptions& options, std::string_view source_name,
                                                       DspDiagnosticSink& sink) {
  std::size_t passes = 0;
  return dsp_assemble_passes_counted(statements, options, source_name, sink, passes);
}

std::optional<DspAssembledProgram> dsp_assemble_passes_counted(std::span<const DspStatement> statements,
                                                               const DspAsmOptions& options,
                                                               std::string_view source_name, DspDiagnosticSink& sink,
                                                               std::size_t& layout_passes, std::uint64_t max_words) {
  Passes passes(statements, options, source_name, sink, max_words);
  auto program = passes.run();
  layout_passes = passes.layout_passes();
  return program;
}

}  // namespace vq::dsp_asm
