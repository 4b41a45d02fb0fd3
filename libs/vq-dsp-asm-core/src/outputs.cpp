#include "vq/dsp_asm/outputs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/dsp_dis/writers.hpp"

namespace vq::dsp_asm {

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

dsp_dis::DspMemorySpace file_space(DspAsmSpace s) {
  switch (s) {
    case DspAsmSpace::X: return dsp_dis::DspMemorySpace::X;
    case DspAsmSpace::Y: return dsp_dis::DspMemorySpace::Y;
    default: return dsp_dis::DspMemorySpace::P;
  }
}

std::optional<DspEntrySymbol> at_valid_address(const DspSymbolTable& symbols, const std::string& name) {
  const auto it = symbols.find(name);
  if (it == symbols.end() || static_cast<std::uint64_t>(it->second.value) > 0xFFFF) return std::nullopt;
  return DspEntrySymbol{name, static_cast<std::uint32_t>(it->second.value)};
}

dsp_dis::DspProgram with_entry(const DspAssembledProgram& program, const std::optional<DspEntrySymbol>& entry) {
  dsp_dis::DspProgram out = dsp_program_words(program);
  if (entry) out.start = dsp_dis::DspStart{entry->name, entry->address};
  return out;
}

}  // namespace

dsp_dis::DspProgram dsp_program_words(const DspAssembledProgram& program) {
  dsp_dis::DspProgram out;
  out.p_words = program.p_words;
  out.x_words = program.x_words;
  out.y_words = program.y_words;
  return out;
}

std::optional<DspEntrySymbol> find_dsp_entry_symbol(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                    DspDiagnosticSink& sink) {
  if (program.symbols.empty()) return std::nullopt;
  if (options.name) {
    if (const auto it = program.symbols.find(*options.name); it != program.symbols.end()) {
      if (auto entry = at_valid_address(program.symbols, *options.name)) return entry;
      push_dsp_diagnostic(sink, dsp_warning("", 0,
                                            fmt::format("entry symbol '{}' value ${:X} is not a valid address",
                                                        *options.name, static_cast<std::uint64_t>(it->second.value))));
    }
  }
  if (auto entry = at_valid_address(program.symbols, "Entry")) return entry;
  return at_valid_address(program.symbols, "Init");
}

std::vector<std::uint8_t> write_dsp_lod(const DspAssembledProgram& program, const DspAsmOptions& options,
                                        DspDiagnosticSink& sink) {
  std::vector<dsp_dis::DspFillRecord> fills;
  fills.reserve(program.blocks.size());
  for (const DspFillBlock& b : program.blocks) fills.push_back({file_space(b.space), b.start, b.count, b.value});
  return bytes_of(dsp_dis::write_dsp_lod_text(with_entry(program, find_dsp_entry_symbol(program, options, sink)), fills));
}

std::vector<std::uint8_t> write_dsp_word_listing(const DspAssembledProgram& program) {
  dsp_dis::DspProgram out = dsp_program_words(program);
  for (const auto& [name, symbol] : program.symbols) {
    out.symbols.push_back(dsp_dis::DspSymbol{name, static_cast<std::uint32_t>(symbol.value) & 0xFFFFFFu, false,
                                             dsp_dis::DspSymbolSpace::None});
  }
  // By name, byte for byte: the table itself has no order.
  std::sort(out.symbols.begin(), out.symbols.end(),
            [](const dsp_dis::DspSymbol& a, const dsp_dis::DspSymbol& b) { return a.name < b.name; });
  return bytes_of(dsp_dis::write_dsp_word_listing_text(out));
}

std::vector<std::uint8_t> write_dsp_p56(const DspAssembledProgram& program) {
  return dsp_dis::write_p56_bytes(dsp_program_words(program));
}

std::vector<std::uint8_t> write_dsp_cooked(const DspAssembledProgram& program, const DspAsmOptions& options,
                                           DspDiagnosticSink& sink) {
  return dsp_dis::write_cooked_dsp_binary(with_entry(program, find_dsp_entry_symbol(program, options, sink)));
}

}  // namespace vq::dsp_asm
