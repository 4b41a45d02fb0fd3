#include <algorithm>

#include <fmt/format.h>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/seka.hpp"
#include "vq/base/text.hpp"
#include "vq/objfmt/seka.hpp"

namespace vq::assembler {
namespace {

using Failure = std::unexpected<std::string>;

std::uint32_t field_width(AsmRelocKind kind) { return kind == AsmRelocKind::Abs32 ? 4 : 2; }

}  // namespace

void emit_seka_escaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> run) {
  objfmt::append_seka_escaped(out, run);
}

std::expected<void, std::string> emit_seka_section(std::vector<std::uint8_t>& out,
                                                   std::span<const std::uint8_t> image,
                                                   std::span<const AsmReloc> relocations) {
  std::vector<const AsmReloc*> kept;
  kept.reserve(relocations.size());
  for (const AsmReloc& r : relocations) {
    if (r.kind != AsmRelocKind::Abs32 && r.kind != AsmRelocKind::Abs16) {
      return Failure(fmt::format("seka object: {} relocation at {} has no Seka encoding", reloc_kind_name(r.kind),
                                 r.offset));
    }
    if (r.symbol) {
      return Failure(fmt::format("seka object: relocation at {} names symbol {}, which Seka objects cannot refer to",
                                 r.offset, debug_quote(*r.symbol)));
    }
    kept.push_back(&r);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const AsmReloc* x, const AsmReloc* y) { return x->offset < y->offset; });

  std::uint64_t cursor = 0;
  for (const AsmReloc* r : kept) {
    const std::uint64_t off = r->offset;
    if (off < cursor) return Failure(fmt::format("seka object: overlapping abs reloc at {} (cursor {})", off, cursor));
    if (off > image.size()) return Failure(fmt::format("seka object: reloc offset {} past section end", off));
    emit_seka_escaped(out, image.subspan(cursor, off - cursor));
    const std::uint64_t width = field_width(r->kind);
    if (off + width > image.size()) {
      return Failure(fmt::format("seka object: reloc field at {} overflows section", off));
    }
    out.insert(out.end(), objfmt::kSekaRelocatedField.begin(), objfmt::kSekaRelocatedField.end());
    cursor = off + width;
  }
  emit_seka_escaped(out, image.subspan(cursor));
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> write_seka_object(const Assembler& a,
                                                                       const AsmSymbolTable& symbols) {
  if (section_size(a.bss) != 0) {
    return Failure("seka object: BSS section not supported in Quorvel linkable emit yet");
  }
  if (!a.data.relocations.empty()) {
    return Failure(fmt::format("seka object: data section relocation at {} has no Seka encoding",
                               a.data.relocations.front().offset));
  }
  const SectionImage text = section_image_bytes(a.text);
  const SectionImage data = section_image_bytes(a.data);
  std::vector<std::uint8_t> out;
  out.reserve(text.bytes.size() + data.bytes.size() + 8 * a.text.relocations.size() + 36);

  if (!symbols.order.empty() && !symbols.symbols.empty()) {
    for (const std::string& name : symbols.order) {
      const auto it = symbols.symbols.find(name);
      if (it == symbols.symbols.end() || name.empty()) continue;
      const AsmSymbol& s = it->second;
      if (!s.global || s.section.tag == SymbolSection::kExternal) continue;
      const std::string upper = utf8_to_upper(name);
      objfmt::append_seka_export(out, std::span(reinterpret_cast<const std::uint8_t*>(upper.data()), upper.size()));
    }
  }

  out.insert(out.end(), objfmt::kSekaSelectText.begin(), objfmt::kSekaSelectText.end());
  if (auto body = emit_seka_section(out, text.bytes, a.text.relocations); !body) return Failure(body.error());
  if (!data.bytes.empty()) {
    out.insert(out.end(), objfmt::kSekaSelectData.begin(), objfmt::kSekaSelectData.end());
    if (auto body = emit_seka_section(out, data.bytes, {}); !body) return Failure(body.error());
  }
  out.insert(out.end(), objfmt::kSekaSelectText.begin(), objfmt::kSekaSelectText.end());
  return out;
}

}  // namespace vq::assembler
