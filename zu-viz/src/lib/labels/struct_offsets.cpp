#include "labels/struct_offsets.hpp"

#include <algorithm>
#include <bitset>

#include <fmt/format.h>

#include "classify/code_discovery_decode.hpp"
#include "input/decode_front.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

namespace m = vq::m68k;
using MC = m::MnemonicClass;

namespace {

constexpr std::size_t kWindowLength = 16;
constexpr std::uint8_t kTrackedRegisters = 6;  // A0-A5; A6 and A7 are frame and stack
constexpr std::uint8_t kStackReg = 7;
constexpr std::int16_t kBasepageArgument = 4;  // 4(SP) at program entry

enum class Width : std::uint8_t { Byte, Word, Long, Any };

struct Field {
  StructKind kind;
  std::uint16_t offset;
  std::string_view name;
  Width width;
};

constexpr Field kFields[] = {
    {StructKind::Basepage, 0, "p_lowtpa", Width::Long},
    {StructKind::Basepage, 4, "p_hitpa", Width::Long},
    {StructKind::Basepage, 8, "p_tbase", Width::Long},
    {StructKind::Basepage, 12, "p_tlen", Width::Long},
    {StructKind::Basepage, 16, "p_dbase", Width::Long},
    {StructKind::Basepage, 20, "p_dlen", Width::Long},
    {StructKind::Basepage, 24, "p_bbase", Width::Long},
    {StructKind::Basepage, 28, "p_blen", Width::Long},
    {StructKind::Basepage, 32, "p_dta", Width::Long},
    {StructKind::Basepage, 36, "p_parent", Width::Long},
    {StructKind::Basepage, 44, "p_env", Width::Long},
    {StructKind::Basepage, 128, "p_cmdlin", Width::Any},
    {StructKind::Dta, 21, "d_attrib", Width::Byte},
    {StructKind::Dta, 22, "d_time", Width::Word},
    {StructKind::Dta, 24, "d_date", Width::Word},
    {StructKind::Dta, 26, "d_length", Width::Long},
    {StructKind::Dta, 30, "d_fname", Width::Any},
    {StructKind::Object, 0, "ob_next", Width::Word},
    {StructKind::Object, 2, "ob_head", Width::Word},
    {StructKind::Object, 4, "ob_tail", Width::Word},
    {StructKind::Object, 6, "ob_type", Width::Word},
    {StructKind::Object, 8, "ob_flags", Width::Word},
    {StructKind::Object, 10, "ob_state", Width::Word},
    {StructKind::Object, 12, "ob_spec", Width::Long},
    {StructKind::Object, 16, "ob_x", Width::Word},
    {StructKind::Object, 18, "ob_y", Width::Word},
    {StructKind::Object, 20, "ob_width", Width::Word},
    {StructKind::Object, 22, "ob_height", Width::Word},
    {StructKind::Mfdb, 0, "fd_addr", Width::Long},
    {StructKind::Mfdb, 4, "fd_w", Width::Word},
    {StructKind::Mfdb, 6, "fd_h", Width::Word},
    {StructKind::Mfdb, 8, "fd_wdwidth", Width::Word},
    {StructKind::Mfdb, 10, "fd_stand", Width::Word},
    {StructKind::Mfdb, 12, "fd_nplanes", Width::Word},
};

const Field* field_at(StructKind kind, std::uint16_t offset) {
  for (const Field& f : kFields) {
    if (f.kind == kind && f.offset == offset) return &f;
  }
  return nullptr;
}

// One d16(An) access: its displacement and how the instruction sizes it.
struct Access {
  std::int16_t disp = 0;
  bool lenient = false;  // LEA, PEA or unsized: any width fits
  Width width = Width::Any;
};

Access access_of(const m::DecodedInstruction& insn, std::int16_t disp) {
  Access a;
  a.disp = disp;
  a.lenient = insn.mnemonic_class == MC::Lea || insn.mnemonic_class == MC::Pea ||
              insn.size.kind != m::SizeKind::Integer;
  if (!a.lenient) {
    a.width = insn.size.code == m::InstructionSize::kByte   ? Width::Byte
              : insn.size.code == m::InstructionSize::kWord ? Width::Word
                                                            : Width::Long;
  }
  return a;
}

// The field of `kind` that the access reaches: a lenient access takes any
// field at its offset, a sized one only a field of its width.
const Field* matching_field(StructKind kind, const Access& a) {
  const Field* f = field_at(kind, static_cast<std::uint16_t>(a.disp));
  if (f == nullptr || a.lenient || f->width == Width::Any || f->width == a.width) return f;
  return nullptr;
}

std::optional<std::uint8_t> tracked_disp_register(const m::Operand& op) {
  const auto* p = op.get<m::AddrDisp>();
  if (p == nullptr || p->an >= kTrackedRegisters) return std::nullopt;
  return p->an;
}

std::optional<std::uint8_t> tracked_address_register(const m::Operand& op) {
  const auto* p = op.get<m::AddrReg>();
  if (p == nullptr || p->reg >= kTrackedRegisters) return std::nullopt;
  return p->reg;
}

std::optional<std::uint32_t> absolute_address_of(const m::Operand& op) {
  if (const auto* p = op.get<m::AbsShort>()) return p->addr;
  if (const auto* p = op.get<m::AbsLong>()) return p->addr;
  return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::optional<StructKind> kind_from_name(std::string_view name) {
  if (contains(name, "BasPag") || contains(name, "basepage")) return StructKind::Basepage;
  const std::string lower = vq::ascii_lowercase(name);
  if (contains(lower, "dta")) return StructKind::Dta;
  if (contains(lower, "tree") || contains(lower, "obj")) return StructKind::Object;
  if (contains(lower, "mfdb")) return StructKind::Mfdb;
  return std::nullopt;
}

// Decodes the instruction at `a` into `insn`; whether it is a complete
// instruction of the section.
bool decode_in(const CodeSection& section, std::uint32_t a, m::DecodedInstruction& insn) {
  if (a < section.base || a - section.base >= section.bytes.size()) return false;
  insn = decode_insn_at(section.bytes.subspan(a - section.base), a, section.cpu, section.fpu);
  return insn.status == m::kStatusComplete && !insn.is_data() && insn.length >= 2;
}

// Whether the window of starts from `pos` on is a whole window of the
// instructions at consecutive words, each of them the word at `sample`, as
// far as any of their decodes reads: every one decodes as the one at `sample`
// does, moved.
bool repeats_word(const CodeSection& section, std::span<const std::uint32_t> starts, std::size_t pos,
                  std::uint32_t sample) {
  if (pos + kWindowLength > starts.size() || sample < section.base) return false;
  const std::uint32_t first = starts[pos];
  for (std::size_t k = 1; k < kWindowLength; ++k) {
    if (starts[pos + k] != first + 2 * k) return false;
  }
  const std::uint64_t from = std::uint64_t{first} - section.base;
  const std::uint64_t to = from + 2 * (kWindowLength - 1) + m::kMaxInstructionBytes;
  const std::uint64_t at = std::uint64_t{sample} - section.base;
  if (first < section.base || to > section.bytes.size() || at + 2 > section.bytes.size()) return false;
  for (std::uint64_t b = from; b < to; b += 2) {
    if (section.bytes[b] != section.bytes[at] || section.bytes[b + 1] != section.bytes[at + 1]) return false;
  }
  return true;
}

bool ends_window(const m::DecodedInstruction& insn) {
  const MC c = insn.mnemonic_class;
  return c == MC::Bra || c == MC::Rts || c == MC::Rtr || c == MC::Rte;
}

// The accesses through one register in a window: at most two operands of
// each of its instructions.
struct Accesses {
  std::array<Access, 2 * kWindowLength> items{};
  std::size_t count = 0;
  std::span<const Access> view() const { return std::span(items).first(count); }
};

// Sets of offsets only need to reach the last field: no rule asks of an
// offset beyond it.
constexpr std::uint16_t kLastFieldOffset = 128;
using OffsetSet = std::bitset<kLastFieldOffset + 1>;

// The offsets of `accesses` that count for `kind`.
OffsetSet matching_offsets(StructKind kind, std::span<const Access> accesses) {
  OffsetSet d;
  for (const Access& a : accesses) {
    const auto offset = static_cast<std::uint16_t>(a.disp);
    if (offset <= kLastFieldOffset && (a.lenient || matching_field(kind, a) != nullptr)) {
      d.set(offset);
    }
  }
  return d;
}

std::size_t count_of(const OffsetSet& d, std::initializer_list<std::uint16_t> offsets) {
  return static_cast<std::size_t>(
      std::count_if(offsets.begin(), offsets.end(), [&d](std::uint16_t o) { return d.test(o); }));
}

bool object_compatible(std::span<const Access> accesses) {
  return std::all_of(accesses.begin(), accesses.end(), [](const Access& a) {
    if (a.disp > 23) return false;
    if (a.lenient) return true;
    const Field* f = field_at(StructKind::Object, static_cast<std::uint16_t>(a.disp));
    return a.disp >= 0 && f != nullptr && f->width == a.width;
  });
}

// The record that the pattern of offsets used through one register shows.
std::optional<StructKind> infer_kind(std::span<const Access> accesses) {
  const auto basepage = matching_offsets(StructKind::Basepage, accesses);
  if ((basepage.test(44) || basepage.test(128)) &&
      count_of(basepage, {8, 12, 16, 20, 24, 28, 32, 36, 44, 128}) >= 2) {
    return StructKind::Basepage;
  }
  if (count_of(matching_offsets(StructKind::Dta, accesses), {21, 22, 24, 26, 30}) >= 2) {
    return StructKind::Dta;
  }
  const auto mfdb = matching_offsets(StructKind::Mfdb, accesses);
  if (mfdb.test(4) && mfdb.test(6) && (mfdb.test(8) || mfdb.test(12))) {
    return StructKind::Mfdb;
  }
  const auto object = matching_offsets(StructKind::Object, accesses);
  const auto has = [&object](std::uint16_t o) { return object.test(o); };
  if (object_compatible(accesses) &&
      count_of(object, {0, 2, 4, 6, 8, 10, 12, 16, 18, 20, 22}) >= 3 &&
      ((has(6) && (has(8) || has(10) || has(12))) || (has(8) && has(10)) ||
       (has(20) && has(22)) || (has(16) && has(18)))) {
    return StructKind::Object;
  }
  return std::nullopt;
}

}  // namespace

std::string_view struct_kind_name(StructKind kind) {
  switch (kind) {
    case StructKind::Basepage: return "BASEPAGE";
    case StructKind::Dta: return "DTA";
    case StructKind::Object: return "OBJECT";
    case StructKind::Mfdb: return "MFDB";
  }
  return "";
}

bool mentions_basepage_field(std::string_view field, std::string_view comment) {
  return contains(vq::ascii_lowercase(comment), "basepage.") || contains(comment, field);
}

std::optional<std::string> struct_field_comment(const StructKinds& kinds,
                                                const m::DecodedInstruction& insn,
                                                const m::Operand& operand,
                                                const CommentTable& comments) {
  const auto n = tracked_disp_register(operand);
  if (!n || !kinds[*n]) return std::nullopt;
  const StructKind kind = *kinds[*n];
  const Field* f = matching_field(kind, access_of(insn, operand.get<m::AddrDisp>()->disp));
  if (f == nullptr) return std::nullopt;
  if (kind == StructKind::Basepage) {
    const std::string* comment = comments.find(insn.address);
    if (comment != nullptr && mentions_basepage_field(f->name, *comment)) return std::nullopt;
  }
  return fmt::format("{}.{}", struct_kind_name(kind), f->name);
}

void annotate_struct_offsets(std::span<const std::uint32_t> starts, const CodeSection& section,
                             const StructNameTables& names, bool skip,
                             CommentTable& comments) {
  if (skip || starts.empty()) return;
  std::array<Accesses, kTrackedRegisters> accesses{};
  // The window is decoded in place: the records are large and every
  // instruction of the section passes through it.
  std::array<m::DecodedInstruction, kWindowLength> window;
  std::size_t pos = 0;
  // The first word of a window that named nothing, all of one repeated
  // instruction that reads nothing of where it lies: a window of the same
  // (a fill of TRAP words) names nothing either, and is passed over.
  bool quiet = false;
  std::uint32_t quiet_word = 0;
  while (pos < starts.size()) {
    if (quiet && repeats_word(section, starts, pos, quiet_word)) {
      pos += kWindowLength;
      continue;
    }
    quiet = false;
    // Each start is decoded once: a window ends at an instruction that does
    // not decode, and that instruction starts no window either.
    const bool at_entry = pos == 0;
    const std::size_t first = pos;
    if (!decode_in(section, starts[pos++], window[0])) continue;
    std::size_t length = 1;
    while (!ends_window(window[length - 1]) && pos < starts.size() && length < kWindowLength) {
      if (!decode_in(section, starts[pos++], window[length])) break;
      ++length;
    }
    const std::span<const m::DecodedInstruction> run = std::span(window).first(length);

    StructKinds kinds{};
    for (Accesses& through : accesses) through.count = 0;
    for (const m::DecodedInstruction& insn : run) {
      const m::Operand& src = insn.operands[0];
      const m::Operand& dst = insn.operands[1];
      if (const auto n = tracked_address_register(dst)) {
        if (const auto a = absolute_address_of(src)) {
          if (const auto name = label_name_at(names.first, names.symbols, names.second, *a)) {
            if (const auto kind = kind_from_name(*name)) kinds[*n] = kind;
          }
        } else if (const auto* d = src.get<m::AddrDisp>();
                   at_entry && d != nullptr && d->an == kStackReg && d->disp == kBasepageArgument) {
          kinds[*n] = StructKind::Basepage;
        }
        if (const auto from = tracked_address_register(src);
            from && kinds[*from] && mnemonic_begins(insn.mnemonic, "MOVE")) {
          kinds[*n] = kinds[*from];
        }
      }
      for (const m::Operand* op : {&src, &dst}) {
        if (const auto n = tracked_disp_register(*op)) {
          Accesses& through = accesses[*n];
          through.items[through.count++] = access_of(insn, op->get<m::AddrDisp>()->disp);
        }
      }
    }
    for (std::uint8_t n = 0; n < kTrackedRegisters; ++n) {
      if (!kinds[n] && accesses[n].count != 0) kinds[n] = infer_kind(accesses[n].view());
    }
    if (std::none_of(kinds.begin(), kinds.end(), [](const auto& k) { return k.has_value(); })) {
      if (!at_entry && length == kWindowLength && vq::m68k::reads_nothing_of_its_place(window[0]) &&
          repeats_word(section, starts, first, starts[first])) {
        quiet = true;
        quiet_word = starts[first];
      }
      continue;
    }
    // The kinds hold for the whole window, so an access before the
    // instruction that revealed a register's kind is named too.
    for (const m::DecodedInstruction& insn : run) {
      const auto from = struct_field_comment(kinds, insn, insn.operands[0], comments);
      const auto to = struct_field_comment(kinds, insn, insn.operands[1], comments);
      if (from && to) {
        add_address_comment(comments, insn.address, fmt::format("{} -> {}", *from, *to));
      } else if (from || to) {
        add_address_comment(comments, insn.address, from ? *from : *to);
      }
    }
  }
}

}  // namespace zuviz
