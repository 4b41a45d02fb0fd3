#include "vq/dsp_asm/coff.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "vq/dsp_asm/outputs.hpp"

namespace vq::dsp_asm {

namespace {

constexpr std::uint32_t kFileHeader = 20;
constexpr std::uint32_t kOptionalHeader = 28;
constexpr std::uint32_t kSectionHeader = 40;
constexpr std::uint32_t kSymbolRecord = 18;

struct Section {
  std::string_view name;
  std::uint32_t flags;
  const dsp_dis::DspWordMap* words;
  std::uint32_t low = 0;
  std::uint32_t size = 0;  // bytes
  std::uint32_t raw = 0;   // file offset of the data
};

class Out {
 public:
  void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v);
  }
  void name8(std::string_view name) {
    for (std::size_t i = 0; i < 8; ++i) u8(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> write_dsp_coff(const DspAssembledProgram& program, const DspAsmOptions& options,
                                         DspDiagnosticSink& sink, bool absolute) {
  const std::array<Section, 3> spaces = {{{".text", 0x20, &program.p_words},
                                          {"X_DATA", 0x40, &program.x_words},
                                          {"Y_DATA", 0x40, &program.y_words}}};
  std::vector<Section> sections;
  std::array<std::uint32_t, 3> number = {1, 1, 1};  // by space P, X, Y; a space without words counts as 1
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    Section s = spaces[i];
    if (s.words->empty()) continue;
    s.low = s.words->begin()->first;
    // The driver bounds the span, so three bytes per address stay in 32 bits.
    s.size = static_cast<std::uint32_t>(3 * (std::uint64_t{s.words->rbegin()->first} - s.low + 1));
    sections.push_back(s);
    number[i] = static_cast<std::uint32_t>(sections.size());
  }
  const std::uint32_t optional = absolute ? kOptionalHeader : 0;
  std::uint32_t offset = kFileHeader + optional + kSectionHeader * static_cast<std::uint32_t>(sections.size());
  for (Section& s : sections) {
    s.raw = offset;
    offset += s.size;
  }
  const std::uint32_t symbol_offset = offset;

  // By name: the symbol table itself has no order.
  std::vector<std::pair<std::string, DspSymbol>> symbols(program.symbols.begin(), program.symbols.end());
  std::sort(symbols.begin(), symbols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  Out out;
  out.u16(0x01E0);
  out.u16(static_cast<std::uint32_t>(sections.size()));
  out.u32(0);
  out.u32(symbol_offset);
  out.u32(static_cast<std::uint32_t>(symbols.size()));
  out.u16(optional);
  out.u16(absolute ? 0x0007 : 0);
  if (absolute) {
    const auto entry = find_dsp_entry_symbol(program, options, sink);
    std::uint32_t text_size = 0, text_start = 0, data_size = 0, data_start = 0;
    bool have_data = false;
    for (const Section& s : sections) {
      if (s.words == &program.p_words) {
        text_size = s.size;
        text_start = s.low;
      } else {
        data_size += s.size;
        if (!have_data) data_start = s.low;
        have_data = true;
      }
    }
    out.u16(0x0108);
    out.u16(0);
    out.u32(text_size);
    out.u32(data_size);
    out.u32(0);
    out.u32(entry ? entry->address : 0);
    out.u32(text_start);
    out.u32(data_start);
  }
  for (const Section& s : sections) {
    out.name8(s.name);
    out.u32(s.low);
    out.u32(s.low);
    out.u32(s.size);
    out.u32(s.raw);
    out.u32(0);
    out.u32(0);
    out.u16(0);
    out.u16(0);
    out.u32(s.flags);
  }
  for (const Section& s : sections) {
    auto it = s.words->begin();
    for (std::uint64_t a = s.low; a <= s.words->rbegin()->first; ++a) {
      std::uint32_t w = 0;
      if (it != s.words->end() && it->first == a) {
        w = it->second;
        ++it;
      }
      out.u8(w >> 16);
      out.u8(w >> 8);
      out.u8(w);
    }
  }
  std::string strings;
  for (const auto& [name, symbol] : symbols) {
    if (name.size() <= 8) {
      out.name8(name);
    } else {
      out.u32(0);
      out.u32(static_cast<std::uint32_t>(4 + strings.size()));
      strings += name;
      strings.push_back('\0');
    }
    out.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(symbol.value)));
    std::uint32_t section = 0xFFFF;
    switch (symbol.space) {
      case DspAsmSpace::P: section = number[0]; break;
      case DspAsmSpace::X: section = number[1]; break;
      case DspAsmSpace::Y: section = number[2]; break;
      default: break;
    }
    out.u16(section & 0xFFFFu);
    out.u16(0);
    out.u8(2);
    out.u8(0);
  }
  out.u32(static_cast<std::uint32_t>(4 + strings.size()));
  out.bytes.insert(out.bytes.end(), strings.begin(), strings.end());
  return std::move(out.bytes);
}

std::vector<std::uint8_t> write_dsp_coff_absolute(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                  DspDiagnosticSink& sink) {
  return write_dsp_coff(program, options, sink, true);
}

std::vector<std::uint8_t> write_dsp_coff_linkable(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                  DspDiagnosticSink& sink) {
  return write_dsp_coff(program, options, sink, false);
}

}  // namespace vq::dsp_asm
