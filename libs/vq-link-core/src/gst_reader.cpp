#include "vq/link/gst_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/objfmt/gst.hpp"

namespace vq::link {
namespace {

using objfmt::kGstEscape;

constexpr std::int16_t kTextId = objfmt::kGstTextId;
constexpr std::int16_t kDataId = objfmt::kGstDataId;
constexpr std::int16_t kBssId = objfmt::kGstBssId;
constexpr std::size_t kMostSections = 4096;

// The model's relocation kind of a reference of `width` bytes.
std::uint8_t reloc_kind_of(const objfmt::GstSizeCode& size) {
  switch (size.width) {
    case 1:
      return size.pc_relative ? RelocKind::kPc8 : RelocKind::k8;
    case 2:
      return size.pc_relative ? RelocKind::kPc16 : RelocKind::k16;
    default:
      return size.pc_relative ? RelocKind::kPc32 : RelocKind::k32;
  }
}

GstError error_at(GstError::Kind kind, std::size_t position) { return GstError{.kind = kind, .position = position}; }


class GstParser {
 public:
  explicit GstParser(Bytes in) : in_(in) {}

  std::expected<GstObject, GstError> parse();

 private:
  using Step = std::expected<void, GstError>;

  // True when `count` bytes from `from` are inside the input.
  bool fits(std::size_t from, std::size_t count) const { return from <= in_.size() && in_.size() - from >= count; }
  std::unexpected<GstError> truncated(std::size_t position) const {
    return std::unexpected(error_at(GstError::Kind::Truncated, position));
  }
  std::string text_at(std::size_t from, std::size_t count) const { return utf8_lossy(in_.subspan(from, count)); }

  // Bytes follow a reserve: a short one's zeros are stored between them, a
  // long one stays a reserve at the end of its piece, and the bytes go to a
  // new piece of the same section, which the id names from then on.
  GstSection& piece_for_bytes() {
    GstSection& sec = out_.sections[*current_];
    // Past a few thousand pieces the zeros are stored as before: the model
    // numbers sections in 16 bits, and the reserve limit still bounds them.
    if (sec.zero_tail <= kGstStoredReserve || out_.sections.size() >= kMostSections) {
      sec.data.resize(sec.data.size() + sec.zero_tail, 0);
      sec.zero_tail = 0;
      return sec;
    }
    // The reserve limit keeps the sum below 2^32.
    GstSection next{.name = sec.name,
                    .start = static_cast<std::uint32_t>(sec.start + sec.data.size() + sec.zero_tail),
                    .id = sec.id};
    current_ = out_.sections.size();
    index_of_[next.id] = *current_;
    out_.sections.push_back(std::move(next));
    return out_.sections.back();
  }

  GstSection& section(std::int16_t id) {
    const auto found = index_of_.find(id);
    if (found != index_of_.end()) return out_.sections[found->second];
    index_of_.emplace(id, out_.sections.size());
    out_.sections.push_back(GstSection{.id = id});
    return out_.sections.back();
  }

  Step literal_run();
  Step reserve(std::size_t k);
  Step reference(std::size_t k);

  Bytes in_;
  std::size_t pos_ = 0;
  GstObject out_;
  std::unordered_map<std::int16_t, std::size_t> index_of_;
  std::optional<std::size_t> current_;  // index into out_.sections
  std::uint64_t reserved_ = 0;          // zero bytes reserved in all sections
};

std::expected<GstObject, GstError> GstParser::parse() {
  while (pos_ < in_.size()) {
    const std::size_t k = pos_;
    if (in_[k] != kGstEscape || (fits(k, 2) && in_[k + 1] == kGstEscape)) {
      if (auto run = literal_run(); !run) return std::unexpected(run.error());
      continue;
    }
    if (!fits(k, 2)) return truncated(k);
    const std::uint8_t directive = in_[k + 1];
    switch (directive) {
      case objfmt::kGstSource:
      case objfmt::kGstComment: {
        if (!fits(k + 2, 1) || !fits(k + 3, in_[k + 2])) return truncated(k + 2);
        const std::size_t n = in_[k + 2];
        if (directive == objfmt::kGstSource) out_.module_name = text_at(k + 3, n);
        pos_ = k + 3 + n;
        break;
      }
      case objfmt::kGstOrg:
        if (!fits(k + 2, 4)) return truncated(k + 2);
        if (out_.org) return std::unexpected(error_at(GstError::Kind::DuplicateOrg, k));
        out_.org = read_be32(in_, k + 2).value();
        pos_ = k + 6;
        break;
      case objfmt::kGstSection: {
        if (!fits(k + 2, 2)) return truncated(k + 2);
        const auto id = static_cast<std::int16_t>(read_be16(in_, k + 2).value());
        section(id);
        current_ = index_of_.at(id);
        pos_ = k + 4;
        break;
      }
      case objfmt::kGstOffset:
        if (auto step = reserve(k); !step) return std::unexpected(step.error());
        break;
      case objfmt::kGstXdef: {
        if (!fits(k + 2, 1) || !fits(k + 3, in_[k + 2])) return truncated(k + 2);
        const std::size_t n = in_[k + 2];
        if (!fits(k + n + 3, 4)) return truncated(k + n + 3);
        if (!fits(k + n + 7, 2)) return truncated(k + n + 7);
        out_.xdefs.push_back(GstXdef{.name = text_at(k + 3, n),
                                     .value = read_be32(in_, k + n + 3).value(),
                                     .id = static_cast<std::int16_t>(read_be16(in_, k + n + 7).value())});
        pos_ = k + n + 9;
        break;
      }
      case objfmt::kGstXref:
        if (auto step = reference(k); !step) return std::unexpected(step.error());
        break;
      case objfmt::kGstDefine: {
        if (!fits(k + 2, 2)) return truncated(k + 2);
        if (!fits(k + 4, 1) || !fits(k + 5, in_[k + 4])) return truncated(k + 4);
        const auto id = static_cast<std::int16_t>(read_be16(in_, k + 2).value());
        const std::size_t n = in_[k + 4];
        std::string name = text_at(k + 5, n);
        if (id < 0) {
          section(id);
          // Every piece of the section goes by the name.
          for (GstSection& piece : out_.sections) {
            if (piece.id == id) piece.name = name;
          }
        }
        out_.names[id] = std::move(name);
        pos_ = k + 5 + n;
        break;
      }
      case objfmt::kGstEnd:
        return std::move(out_);
      default:
        return std::unexpected(GstError{.kind = GstError::Kind::UnknownDirective, .position = k, .code = directive});
    }
  }
  return std::move(out_);
}

// Literal bytes up to the next directive; FB FB stands for one 0xFB.
GstParser::Step GstParser::literal_run() {
  if (!current_) return std::unexpected(error_at(GstError::Kind::LiteralBeforeSection, pos_));
  pos_ = objfmt::decode_gst_literal_run(in_, pos_, piece_for_bytes().data);
  return {};
}

GstParser::Step GstParser::reserve(std::size_t k) {
  if (!current_) return std::unexpected(error_at(GstError::Kind::LiteralBeforeSection, k + 2));
  if (!fits(k + 2, 4)) return truncated(k + 2);
  const std::uint32_t count = read_be32(in_, k + 2).value();
  GstSection& sec = out_.sections[*current_];
  // Each limit alone would still let a file of seven-byte directives ask for
  // 256 MiB in each of thousands of sections; the total is capped as well.
  if (count > kGstReserveLimit ||
      sec.start + sec.data.size() + std::uint64_t{sec.zero_tail} + count > kGstReserveLimit ||
      reserved_ + count > kGstReserveLimit) {
    return std::unexpected(error_at(GstError::Kind::ReserveTooLarge, k + 2));
  }
  reserved_ += count;
  sec.zero_tail += count;
  pos_ = k + 6;
  return {};
}

GstParser::Step GstParser::reference(std::size_t k) {
  if (!current_) return std::unexpected(error_at(GstError::Kind::LiteralBeforeSection, k + 2));
  if (!fits(k + 2, 4)) return truncated(k + 2);
  if (!fits(k + 6, 1)) return truncated(k + 6);
  if (!fits(k + 7, 1)) return truncated(k + 7);
  const std::uint32_t value = read_be32(in_, k + 2).value();
  const std::uint8_t code = in_[k + 6];
  GstSection& sec = piece_for_bytes();
  GstFixup fixup{.offset = static_cast<std::uint32_t>(sec.data.size()), .value = value, .size_code = code};
  unsigned width = 0;
  if (code == objfmt::kGstDifferenceCode && in_[k + 7] == objfmt::kGstMinus) {
    // A 16-bit difference between a place in this section and a target.
    if (!fits(k, 14)) return truncated(k + 14);
    const auto self = static_cast<std::int16_t>(read_be16(in_, k + 8).value());
    if (self != sec.id) {
      return std::unexpected(GstError{.kind = GstError::Kind::UndeclaredId, .position = k + 8, .id = self});
    }
    if (in_[k + 10] != objfmt::kGstPlus) return std::unexpected(error_at(GstError::Kind::MalformedRelocation, k + 10));
    auto target = resolve_gst_id(read_be16(in_, k + 11).value(), k + 11, out_.names);
    if (!target) return std::unexpected(target.error());
    if (in_[k + 13] != kGstEscape) return std::unexpected(error_at(GstError::Kind::MalformedRelocation, k + 13));
    fixup.target = std::move(*target);
    fixup.kind = {RelocKind::kPc16, 0};
    width = 2;
    pos_ = k + 14;
  } else {
    const auto size = objfmt::decode_gst_size_code(code);
    if (!size) {
      return std::unexpected(GstError{.kind = GstError::Kind::UnknownSizeCode, .position = k + 6, .code = code});
    }
    if (!fits(k + 8, 2)) return truncated(k + 8);
    auto target = resolve_gst_id(read_be16(in_, k + 8).value(), k + 8, out_.names);
    if (!target) return std::unexpected(target.error());
    if (!fits(k + 10, 1)) return truncated(k + 10);
    if (in_[k + 10] != kGstEscape) return std::unexpected(error_at(GstError::Kind::MalformedRelocation, k + 10));
    fixup.target = std::move(*target);
    fixup.kind = {reloc_kind_of(*size), 0};
    width = size->width;
    pos_ = k + 11;
  }
  sec.fixups.push_back(std::move(fixup));
  sec.data.resize(sec.data.size() + width, 0);
  return {};
}

}  // namespace

std::string GstError::message() const {
  switch (kind) {
    case Kind::Truncated:
      return fmt::format("truncated GST object at byte {}", position);
    case Kind::UnknownDirective:
      return fmt::format("unknown GST directive ${:02X} at byte {}", code, position);
    case Kind::UnknownSizeCode:
      return fmt::format("unknown GST relocation size-code ${:02X} at byte {}", code, position);
    case Kind::MalformedRelocation:
      return fmt::format("malformed GST relocation record at byte {}", position);
    case Kind::LiteralBeforeSection:
      return fmt::format("literal data byte before any section at byte {}", position);
    case Kind::UndeclaredId:
      return fmt::format("reference to undeclared id {} at byte {}", id, position);
    case Kind::ReserveTooLarge:
      return fmt::format("GST reserve count exceeds {} bytes at byte {}", kGstReserveLimit, position);
    case Kind::DuplicateOrg:
      return fmt::format("duplicate GST ORG record at byte {}", position);
  }
  return "internal: unknown GST error";
}

std::string fmt_gst_error(const GstError& error) { return error.message(); }

std::expected<GstTarget, GstError> resolve_gst_id(std::uint16_t id, std::size_t position,
                                                  const std::map<std::int16_t, std::string>& names) {
  const auto sid = static_cast<std::int16_t>(id);
  if (sid == kTextId || sid == kDataId || sid == kBssId) return GstSectionRef{sid};
  const auto found = names.find(sid);
  if (found != names.end()) {
    // A negative id that a DEFINE named is one of the further sections: as
    // good a target as text, data and bss.
    if (sid < 0) return GstSectionRef{sid};
    return found->second;
  }
  return std::unexpected(GstError{.kind = GstError::Kind::UndeclaredId, .position = position, .id = sid});
}

std::expected<GstObject, GstError> parse_gst_object(std::span<const std::uint8_t> bytes) {
  return GstParser(bytes).parse();
}

ObjectFile gst_to_object_file(const GstObject& object) {
  // Every name and every byte the model shows goes into one buffer that the
  // model owns; the views are made once the buffer stops growing.
  struct Piece {
    std::size_t at = 0, size = 0;
  };
  auto arena = std::make_shared<std::vector<std::uint8_t>>();
  auto keep = [&](std::span<const std::uint8_t> bytes) {
    const Piece p{arena->size(), bytes.size()};
    arena->insert(arena->end(), bytes.begin(), bytes.end());
    return p;
  };
  auto keep_text = [&](std::string_view text) {
    return keep({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };

  ObjectFile out;
  out.name = "<gst>";
  std::vector<Piece> section_name, section_data, symbol_name;
  std::unordered_map<std::int16_t, std::uint16_t> first_section;
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    const GstSection& s = object.sections[i];
    first_section.emplace(s.id, static_cast<std::uint16_t>(i));
    // The reserve limit keeps the whole below 256 MiB.
    ObjectSection sec{.size = static_cast<std::uint32_t>(s.data.size() + s.zero_tail),
                      .zero_tail = s.zero_tail,
                      .align = 2,
                      .flags = 2};
    std::string_view name = s.name;
    switch (s.id) {
      case kTextId:
        name = ".text";
        sec.kind = SectionKind::Text;
        sec.flags = 6;
        sec.addr = object.org.value_or(0) + s.start;
        break;
      case kDataId:
        name = ".data";
        sec.kind = SectionKind::Data;
        break;
      case kBssId:
        name = ".bss";
        sec.kind = SectionKind::Bss;
        break;
      default:
        sec.kind = SectionKind::Other;
        break;
    }
    // A later piece lies after the reserve that ended the one before.
    if (s.id != kTextId) sec.addr = s.start;
    section_name.push_back(keep_text(name));
    section_data.push_back(keep(s.data));
    out.sections.push_back(sec);
    out.symbols.push_back(ObjectSymbol{.section = SectionIndex::idx(static_cast<std::uint16_t>(i))});
    symbol_name.push_back({});
  }
  // The first symbol of each name, for references by name.
  std::unordered_map<std::string_view, std::uint32_t> symbol_named;
  auto note_name = [&](std::string_view name, std::uint32_t index) { symbol_named.emplace(name, index); };
  for (std::uint32_t i = 0; i < out.symbols.size(); ++i) note_name("", i);
  // A symbol belongs to the last piece of its section that starts at or
  // before it.
  // (The pieces of a section are made in ascending order.)
  std::unordered_map<std::int16_t, std::vector<std::pair<std::uint32_t, std::uint16_t>>> pieces;
  for (std::size_t i = 0; i < out.sections.size(); ++i) {
    pieces[object.sections[i].id].emplace_back(out.sections[i].addr, static_cast<std::uint16_t>(i));
  }
  const auto piece_of = [&](const GstXdef& x) {
    const auto found = pieces.find(x.id);
    if (found == pieces.end()) return SectionIndex::undef();
    const auto& list = found->second;
    const auto after = std::upper_bound(list.begin(), list.end(), x.value,
                                        [](std::uint32_t v, const auto& p) { return v < p.first; });
    return SectionIndex::idx(after == list.begin() ? list.front().second : std::prev(after)->second);
  };
  for (const GstXdef& x : object.xdefs) {
    note_name(x.name, static_cast<std::uint32_t>(out.symbols.size()));
    out.symbols.push_back(ObjectSymbol{.value = x.value, .section = piece_of(x), .bind = SymbolBinding::Global});
    symbol_name.push_back(keep_text(x.name));
  }
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    for (const GstFixup& f : object.sections[i].fixups) {
      std::uint32_t symbol = 0;
      if (const auto* ref = std::get_if<GstSectionRef>(&f.target)) {
        const auto found = first_section.find(ref->id);
        symbol = found == first_section.end() ? 0 : found->second;
      } else {
        const std::string& name = std::get<std::string>(f.target);
        const auto found = symbol_named.find(name);
        if (found != symbol_named.end()) {
          symbol = found->second;
        } else {
          symbol = static_cast<std::uint32_t>(out.symbols.size());
          note_name(name, symbol);
          out.symbols.push_back(ObjectSymbol{.section = SectionIndex::undef(), .bind = SymbolBinding::Global});
          symbol_name.push_back(keep_text(name));
        }
      }
      out.relocs.push_back(ObjectReloc{.offset = f.offset,
                                       .symbol = symbol,
                                       .addend = static_cast<std::int32_t>(f.value),
                                       .section = static_cast<std::uint16_t>(i),
                                       .rtype = f.kind});
    }
  }

  auto view = [&](Piece p) { return std::span<const std::uint8_t>(arena->data() + p.at, p.size); };
  auto text_view = [&](Piece p) {
    const auto b = view(p);
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  for (std::size_t i = 0; i < out.sections.size(); ++i) {
    out.sections[i].name = text_view(section_name[i]);
    out.sections[i].data = view(section_data[i]);
  }
  for (std::size_t i = 0; i < out.symbols.size(); ++i) out.symbols[i].name = text_view(symbol_name[i]);
  out.storage = std::move(arena);
  return out;
}

}  // namespace vq::link
