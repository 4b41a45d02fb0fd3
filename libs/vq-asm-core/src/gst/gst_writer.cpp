#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/gst.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"
#include "vq/objfmt/gst.hpp"

namespace vq::assembler {

namespace {

using objfmt::kGstEscape;

constexpr const char* kLinkOnly = "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm";
constexpr const char* kUnsupported = "unsupported relocation type in GST ASM emit";
constexpr const char* kLongName = "a name, module name or comment longer than 255 bytes does not fit a GST record";
constexpr const char* kManyExternals = "more than 32767 external names do not fit GST ids";
constexpr const char* kLargeOffsetArea = "OFFSET area larger than the 256 MiB section limit";

// Positive ids name the externals; negative ones are sections.
constexpr std::size_t kMostExternals = 0x7FFF;

using Fault = std::unexpected<std::string>;

std::uint16_t id_bits(std::int16_t id) { return static_cast<std::uint16_t>(id); }

struct Xref {
  std::uint8_t size_code;
  std::uint32_t width;
};

std::optional<Xref> xref_of(AsmRelocKind kind) {
  switch (kind) {
    case AsmRelocKind::Abs32: return Xref{0x54, 4};
    case AsmRelocKind::Abs16: return Xref{0x52, 2};
    case AsmRelocKind::Abs8: return Xref{0x51, 1};
    case AsmRelocKind::Pc32: return Xref{0x2C, 4};
    case AsmRelocKind::Pc16: return Xref{0x2A, 2};
    case AsmRelocKind::Pc8: return Xref{0x29, 1};
    case AsmRelocKind::GstLink: return Xref{objfmt::kGstDifferenceCode, 2};
    case AsmRelocKind::Sub16: return std::nullopt;
  }
  return std::nullopt;
}

bool section_empty(const AsmSection& s) { return s.content.empty() && s.pending_fill == 0; }

// A merged run of reserved bytes.
struct Reserve {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t end() const { return start + size; }
};

std::vector<Reserve> merged_reservations(const AsmSection& s) {
  std::vector<SectionReservation> sorted = s.reservations;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SectionReservation& l, const SectionReservation& r) { return l.offset < r.offset; });
  std::vector<Reserve> out;
  for (const SectionReservation& r : sorted) {
    if (r.size == 0) continue;
    if (!out.empty() && out.back().end() == r.offset) {
      out.back().size = std::min<std::uint64_t>(out.back().size + r.size, std::numeric_limits<std::uint32_t>::max());
      continue;
    }
    out.push_back({r.offset, r.size});
  }
  return out;
}

class GstStream {
 public:
  GstStream(const Assembler& a, const AsmSymbolTable& table, GstFlavour flavour)
      : a_(a), table_(table), flavour_(flavour) {}

  std::expected<std::vector<std::uint8_t>, std::string> write(std::string_view module_name,
                                                              std::optional<std::string_view> module_override,
                                                              const std::optional<GstHeaderExtras>& extras);

 private:
  struct Export {
    std::string name;  // as written
    std::uint32_t value;
    std::int16_t id;
  };

  bool upper() const { return flavour_ == GstFlavour::GstLink; }
  bool link() const { return flavour_ == GstFlavour::GstLink; }

  // Length-prefixed text; false when it is too long for its byte.
  bool counted(std::string_view text) {
    const auto encoded = source_text_to_bytes(text);
    const auto bytes = encoded.bytes();
    if (bytes.size() > 255) return false;
    out_.push_back(static_cast<std::uint8_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return true;
  }
  void record(std::uint8_t code) {
    out_.push_back(kGstEscape);
    out_.push_back(code);
  }
  bool define(std::int16_t id, std::string_view name) {
    record(objfmt::kGstDefine);
    put_be16(out_, id_bits(id));
    return counted(name);
  }
  bool xdef(const Export& e) {
    record(objfmt::kGstXdef);
    if (!counted(e.name)) return false;
    put_be32(out_, e.value);
    put_be16(out_, id_bits(e.id));
    return true;
  }
  void section_record(std::int16_t id) {
    record(objfmt::kGstSection);
    put_be16(out_, id_bits(id));
  }
  void zeros(std::uint64_t n) { out_.resize(out_.size() + n, 0); }
  void pad4(std::uint64_t length) { zeros((4 - length % 4) % 4); }

  std::int16_t id_of_code(std::uint16_t code) const {
    switch (code) {
      case 1: return ids_[1];
      case 2: return ids_[2];
      case 4: return 0;
      default: return ids_[0];  // text and named sections
    }
  }
  std::int16_t id_of_section(SymbolSection s) const {
    switch (s.tag) {
      case SymbolSection::kData: return ids_[1];
      case SymbolSection::kBss: return ids_[2];
      case SymbolSection::kExternal: return 0;
      default: return ids_[0];
    }
  }
  std::uint16_t external_id(const std::string& name) const {
    const auto it = external_index_.find(upper() ? ascii_uppercase(name) : name);
    return it == external_index_.end() ? 1 : it->second;
  }

  std::expected<void, std::string> collect_externals();
  std::vector<Export> exports() const;
  std::expected<void, std::string> contents(const AsmSection& s, std::int16_t id);
  void copy_run(std::span<const std::uint8_t> image, std::uint64_t& pos, std::uint64_t end,
                const std::vector<Reserve>& reserves, std::size_t& cursor);

  const Assembler& a_;
  const AsmSymbolTable& table_;
  GstFlavour flavour_;
  std::array<std::int16_t, 3> ids_{objfmt::kGstTextId, objfmt::kGstDataId, objfmt::kGstBssId};
  std::vector<std::string> externals_;
  std::unordered_map<std::string, std::uint16_t> external_index_;
  std::vector<std::uint8_t> out_;
};

std::expected<void, std::string> GstStream::collect_externals() {
  for (const AsmSection* s : {&a_.text, &a_.data}) {
    for (const AsmReloc& r : s->relocations) {
      if (!r.symbol) continue;
      std::string name = upper() ? ascii_uppercase(*r.symbol) : *r.symbol;
      if (external_index_.contains(name)) continue;
      if (externals_.size() == kMostExternals) return Fault(kManyExternals);
      externals_.push_back(name);
      external_index_.emplace(std::move(name), static_cast<std::uint16_t>(externals_.size()));
    }
  }
  return {};
}

std::vector<GstStream::Export> GstStream::exports() const {
  std::vector<Export> out;
  for (const auto& [name, s] : table_.symbols) {
    if (!s.global || s.section.tag == SymbolSection::kExternal || s.section.tag == SymbolSection::kAbsolute) continue;
    out.push_back({upper() ? ascii_uppercase(name) : name, s.value, id_of_section(s.section)});
  }
  std::sort(out.begin(), out.end(), [](const Export& l, const Export& r) { return l.name < r.name; });
  return out;
}

// Bytes [pos, end) of the image; in the linker flavour a reservation that
// starts at `pos` and lies wholly in the run becomes one OFFSET record.
void GstStream::copy_run(std::span<const std::uint8_t> image, std::uint64_t& pos, std::uint64_t end,
                         const std::vector<Reserve>& reserves, std::size_t& cursor) {
  end = std::min<std::uint64_t>(end, image.size());
  while (pos < end) {
    while (cursor < reserves.size() && reserves[cursor].end() <= pos) ++cursor;
    if (link() && cursor < reserves.size() && reserves[cursor].start == pos && reserves[cursor].end() <= end) {
      record(objfmt::kGstOffset);
      put_be32(out_, static_cast<std::uint32_t>(reserves[cursor].size));
      pos = reserves[cursor].end();
      ++cursor;
      continue;
    }
    // Up to the next reservation, or through the one the run only partly
    // holds, whose bytes are copied as they are.
    std::uint64_t stop = end;
    if (link() && cursor < reserves.size()) {
      const Reserve& next = reserves[cursor];
      stop = std::min(end, next.start > pos ? next.start : next.end());
    }
    objfmt::append_gst_literal(out_, image.subspan(pos, stop - pos));
    pos = stop;
  }
}

std::expected<void, std::string> GstStream::contents(const AsmSection& s, std::int16_t id) {
  const SectionImage image = section_image_bytes(s);
  std::vector<const AsmReloc*> relocs;
  for (const AsmReloc& r : s.relocations) relocs.push_back(&r);
  std::stable_sort(relocs.begin(), relocs.end(), [](const AsmReloc* l, const AsmReloc* r) { return l->offset < r->offset; });
  const std::vector<Reserve> reserves = link() ? merged_reservations(s) : std::vector<Reserve>{};
  std::size_t cursor = 0;
  std::uint64_t pos = 0;
  for (const AsmReloc* r : relocs) {
    copy_run(image.bytes, pos, r->offset, reserves, cursor);
    const std::optional<Xref> xref = xref_of(r->kind);
    if (!xref) return Fault(link() ? kUnsupported : kLinkOnly);
    if (r->kind == AsmRelocKind::GstLink && !link()) return Fault(kLinkOnly);
    const std::int16_t target = r->symbol ? static_cast<std::int16_t>(external_id(*r->symbol)) : id_of_code(r->section.code);
    record(objfmt::kGstXref);
    put_be32(out_, static_cast<std::uint32_t>(r->addend));
    out_.push_back(xref->size_code);
    if (r->kind == AsmRelocKind::GstLink) {
      out_.push_back(objfmt::kGstMinus);
      put_be16(out_, id_bits(id));
    }
    out_.push_back(objfmt::kGstPlus);
    put_be16(out_, id_bits(target));
    out_.push_back(kGstEscape);
    pos += xref->width;
  }
  copy_run(image.bytes, pos, image.bytes.size(), reserves, cursor);
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> GstStream::write(
    std::string_view module_name, std::optional<std::string_view> module_override,
    const std::optional<GstHeaderExtras>& extras) {
  if (auto e = collect_externals(); !e) return std::unexpected(e.error());
  const std::array<const AsmSection*, 3> fixed{&a_.text, &a_.data, &a_.bss};
  static constexpr std::array<std::string_view, 3> kNames{"text", "data", "bss"};
  bool fits = true;

  if (link()) {
    // Sections in the order the source first selected them; one that holds
    // bytes without ever being selected follows them, so that nothing is lost.
    std::vector<std::size_t> order;
    const auto take = [&](std::size_t k) {
      if (k > 2 || section_empty(*fixed[k]) || std::find(order.begin(), order.end(), k) != order.end()) return;
      ids_[k] = static_cast<std::int16_t>(-1 - static_cast<int>(order.size()));
      order.push_back(k);
    };
    for (const std::uint8_t kind : a_.section_name_kinds) take(kind);
    for (std::size_t k = 0; k < 3; ++k) take(k);

    if (module_override || !module_name.empty()) {
      record(objfmt::kGstSource);
      fits &= counted(module_override ? *module_override : module_name);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (!section_empty(*fixed[k])) fits &= define(ids_[k], gst_section_name(kNames[k], true));
    }
    for (std::size_t i = 0; i < externals_.size(); ++i) fits &= define(static_cast<std::int16_t>(i + 1), externals_[i]);
    for (const Export& e : exports()) fits &= xdef(e);
    if (extras && extras->org) {
      record(objfmt::kGstOrg);
      put_be32(out_, *extras->org);
    }
    if (extras && extras->comment) {
      std::string text = *extras->comment;
      if (text.empty() || text.back() != ' ') text.push_back(' ');
      record(objfmt::kGstComment);
      fits &= counted(text);
    }
    if (!fits) return std::unexpected(kLongName);
    for (const std::size_t k : order) {
      section_record(ids_[k]);
      if (auto c = contents(*fixed[k], ids_[k]); !c) return std::unexpected(c.error());
    }
    record(objfmt::kGstEnd);
    return std::move(out_);
  }

  const bool metacomco = flavour_ == GstFlavour::Metacomco;
  const std::uint32_t offset_area = a_.offset_block.active ? a_.offset_block.counter : a_.last_offset;
  const bool has_offset_area = metacomco && offset_area != 0;
  if (has_offset_area && offset_area > kSectionLimit) return std::unexpected(kLargeOffsetArea);
  if (metacomco) {
    int next = -1;
    if (has_offset_area) --next;
    for (std::size_t k = 0; k < 3; ++k) {
      if (!section_empty(*fixed[k])) ids_[k] = static_cast<std::int16_t>(next--);
    }
  }
  if (flavour_ == GstFlavour::Devpac) {
    record(objfmt::kGstSource);
    fits &= counted(module_override ? *module_override : "ANON_MODULE");
  } else if (!module_name.empty()) {
    record(objfmt::kGstSource);
    fits &= counted(module_name);
  }
  if (has_offset_area) fits &= define(objfmt::kGstTextId, "OFFSET");
  const bool upper_names = flavour_ != GstFlavour::Plain;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!section_empty(*fixed[k])) fits &= define(ids_[k], gst_section_name(kNames[k], upper_names));
  }
  for (std::size_t i = 0; i < externals_.size(); ++i) fits &= define(static_cast<std::int16_t>(i + 1), externals_[i]);
  const std::vector<Export> all = exports();
  if (metacomco) {
    for (const Export& e : all) fits &= xdef(e);
    if (has_offset_area) {
      section_record(objfmt::kGstTextId);
      zeros(offset_area);
      pad4(offset_area);
    }
  }
  if (!fits) return std::unexpected(kLongName);
  for (std::size_t k = 0; k < 2; ++k) {
    const AsmSection& s = *fixed[k];
    if (section_empty(s)) continue;
    section_record(ids_[k]);
    if (flavour_ == GstFlavour::Devpac) {
      for (const Export& e : all) {
        if (e.id == ids_[k] && !xdef(e)) return std::unexpected(kLongName);
      }
    }
    if (auto c = contents(s, ids_[k]); !c) return std::unexpected(c.error());
    if (metacomco) pad4(section_size(s));
  }
  if (metacomco && !section_empty(a_.bss)) {
    section_record(ids_[2]);
    zeros(section_size(a_.bss));
    pad4(section_size(a_.bss));
  }
  if (flavour_ == GstFlavour::Plain) {
    for (const Export& e : all) {
      if (!xdef(e)) return std::unexpected(kLongName);
    }
  }
  record(objfmt::kGstEnd);
  return std::move(out_);
}

}  // namespace

std::string gst_section_name(std::string_view name, bool upper) {
  if (upper) {
    if (name == "text") return "TEXT";
    if (name == "data") return "DATA";
    if (name == "bss") return "BSS";
  }
  return std::string(name);
}

std::uint16_t gst_external_index(const std::vector<std::string>& externals, std::string_view name, bool upper) {
  const std::string key = upper ? ascii_uppercase(name) : std::string(name);
  const auto it = std::find(externals.begin(), externals.end(), key);
  return it == externals.end() ? 1 : static_cast<std::uint16_t>(it - externals.begin() + 1);
}

std::expected<std::vector<std::uint8_t>, std::string> write_gst_object(
    const Assembler& a, const AsmSymbolTable& symbols, std::string_view module_name, GstFlavour flavour,
    std::optional<std::string_view> module_override, const std::optional<GstHeaderExtras>& extras) {
  return GstStream(a, symbols, flavour).write(module_name, module_override, flavour == GstFlavour::GstLink ? extras : std::nullopt);
}

std::expected<std::vector<std::uint8_t>, std::string> write_gst_object_default(const Assembler& a,
                                                                               const AsmSymbolTable& symbols,
                                                                               std::string_view module_name) {
  return write_gst_object(a, symbols, module_name, GstFlavour::Plain, std::nullopt, std::nullopt);
}

}  // namespace vq::assembler
