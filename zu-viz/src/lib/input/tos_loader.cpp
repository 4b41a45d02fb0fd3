#include "input/tos_loader.hpp"

#include <algorithm>

#include "input/decode_front.hpp"
#include "vq/base/bytes.hpp"
#include "vq/objfmt/gemdos_program.hpp"

namespace zuviz {

namespace {

constexpr std::uint32_t kHunkDebug = 0x000003F1;
constexpr std::uint32_t kIdLine = 0x4C494E45;  // "LINE"
constexpr std::uint32_t kIdHcln = 0x48434C4E;  // "HCLN"
constexpr std::uint32_t kMaxEmbeddedSegment = 0x01000000;
// Every line record carries its own copy of the hunk's file name; the cap
// keeps a hostile hunk (one huge name, many entries) from costing memory in
// proportion to the square of its size. Real names are paths, far shorter.
constexpr std::size_t kMaxDebugFileName = 255;

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

// Only reached for offsets already known to lie inside the span.
std::uint32_t be32_at(std::span<const std::uint8_t> b, std::uint64_t off) {
  return vq::read_be32(b, static_cast<std::size_t>(off)).value_or(0);
}

bool be32_is(std::span<const std::uint8_t> b, std::uint64_t off, std::uint32_t value) {
  if (off > b.size()) return false;
  const auto v = vq::read_be32(b, static_cast<std::size_t>(off));
  return v && *v == value;
}

// The hunk's file name: cut at the first NUL, every byte that is not
// printable ASCII shown as '_' so that it is safe in listings and JSON.
std::string debug_file_name(std::span<const std::uint8_t> name) {
  std::string out;
  for (const std::uint8_t c : name) {
    if (c == 0 || out.size() == kMaxDebugFileName) break;
    out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '_');
  }
  return out;
}

// One packed HCLN number at `pos`, which must not run past `end`: a byte 1
// to 255, or 0 and a word 1 to 65535, or 0, a zero word and a long.
std::optional<std::uint32_t> read_packed_number(std::span<const std::uint8_t> b,
                                                std::uint64_t& pos, std::uint64_t end) {
  if (pos + 1 > end) return std::nullopt;
  const std::uint8_t first = b[static_cast<std::size_t>(pos)];
  if (first != 0) {
    pos += 1;
    return first;
  }
  if (pos + 3 > end) return std::nullopt;
  const auto word = vq::read_be16(b, static_cast<std::size_t>(pos + 1)).value_or(0);
  if (word != 0) {
    pos += 3;
    return word;
  }
  if (pos + 7 > end) return std::nullopt;
  const std::uint32_t value = be32_at(b, pos + 3);
  pos += 7;
  return value;
}

// Reads the line records of one debug hunk whose n payload longs start at
// `payload` (n >= 3) and end at `end`, which lies inside the file.
void read_line_hunk(std::span<const std::uint8_t> b, std::uint64_t payload, std::uint64_t n,
                    std::uint64_t end, std::uint32_t load_base, std::vector<DebugLine>& out) {
  const std::uint32_t base_offset = be32_at(b, payload);
  const std::uint32_t id = be32_at(b, payload + 4);
  if (id != kIdLine && id != kIdHcln) return;

  const std::uint64_t name_bytes = std::uint64_t{be32_at(b, payload + 8)} * 4;
  const std::uint64_t after_head = 4 * n - 12;  // payload bytes behind base, id and name length
  if (name_bytes > after_head) return;
  const std::uint64_t name_at = payload + 12;
  const std::string file = debug_file_name(
      b.subspan(static_cast<std::size_t>(name_at), static_cast<std::size_t>(name_bytes)));
  std::uint64_t pos = name_at + name_bytes;

  if (id == kIdLine) {
    for (std::uint64_t left = (after_head - name_bytes) / 8; left > 0; --left, pos += 8) {
      const std::uint32_t line = be32_at(b, pos);
      const std::uint32_t offset = be32_at(b, pos + 4);
      out.push_back({file, line, offset + base_offset + load_base});
    }
    return;
  }

  if (after_head - name_bytes < 4) return;  // the name fills the payload
  std::uint32_t count = be32_at(b, pos);
  pos += 4;
  std::uint32_t line = 0;
  std::uint32_t offset = base_offset;
  for (; count > 0; --count) {
    const auto line_delta = read_packed_number(b, pos, end);
    if (!line_delta) break;
    const auto offset_delta = read_packed_number(b, pos, end);
    if (!offset_delta) break;
    line += *line_delta;
    offset += *offset_delta;
    out.push_back({file, line, offset + load_base});
  }
}

std::vector<DebugLine> read_debug_hunks(std::span<const std::uint8_t> b, std::uint64_t q,
                                        std::uint32_t load_base) {
  std::vector<DebugLine> lines;
  const std::uint64_t size = b.size();
  if (q % 2 != 0) ++q;
  // Some linkers leave a zero word between the relocation table and the hunk.
  if (q + 6 <= size && !be32_is(b, q, kHunkDebug) && be32_is(b, q + 2, kHunkDebug) &&
      vq::read_be16(b, static_cast<std::size_t>(q)) == std::uint16_t{0}) {
    q += 2;
  }
  while (q + 8 <= size && be32_is(b, q, kHunkDebug)) {
    const std::uint64_t n = be32_at(b, q + 4);
    const std::uint64_t end = q + 8 + 4 * n;
    if (end > size) break;
    if (n > 2) read_line_hunk(b, q + 8, n, end, load_base, lines);
    q = end;
  }
  return lines;
}

}  // namespace

std::expected<TosProgram, DisError> parse_tos_program(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t load_base) {
  const auto header = vq::objfmt::decode_gemdos_header(bytes);
  if (!header) return std::unexpected(DisError::header_too_short());
  if (!header->has_magic()) return std::unexpected(DisError::bad_magic(header->magic));

  TosProgram prg;
  prg.text_size = header->text_size;
  prg.data_size = header->data_size;
  prg.bss_size = header->bss_size;
  prg.sym_size = header->symbol_size;
  const std::uint64_t sym_at = vq::objfmt::kGemdosHeaderSize + std::uint64_t{prg.text_size} + prg.data_size;
  const std::uint64_t reloc_at = sym_at + prg.sym_size;
  if (reloc_at > bytes.size()) return std::unexpected(DisError::sections_too_short());

  prg.reserved = header->reserved;
  prg.prgflags = header->prgflags;
  prg.has_relocs = header->has_relocations();
  prg.load_base = load_base;
  prg.text_start = load_base;
  prg.text_end = saturating_add(prg.text_start, prg.text_size);
  prg.data_start = prg.text_end;
  prg.data_end = saturating_add(prg.data_start, prg.data_size);
  prg.bss_start = prg.data_end;
  prg.bss_end = saturating_add(prg.bss_start, prg.bss_size);
  prg.kind = InputKind::Tos;

  if (prg.sym_size != 0) {
    const SymtabHeaderFields fields{prg.text_size, prg.data_size, prg.bss_size, prg.sym_size,
                                    prg.reserved};
    ProgramSymbolTable table = read_program_symbols(
        bytes.subspan(static_cast<std::size_t>(sym_at), prg.sym_size), fields, load_base);
    prg.symbols = std::move(table.symbols);
    prg.symtab_discard = table.symtab_discard;
    prg.dvp_table = table.dvp_table;
  }

  // The loader's walk: offsets wrap at 4 GiB as its additions do, and a
  // stream cut short keeps what it listed.
  std::uint64_t pos = reloc_at;
  if (prg.has_relocs) {
    using Step = vq::objfmt::RelocationStreamReader::Step;
    vq::objfmt::RelocationStreamReader stream(bytes.subspan(static_cast<std::size_t>(reloc_at)));
    if (const auto first = stream.first(); first && *first != 0) {
      std::uint32_t offset = *first;
      prg.relocs.push_back(load_base + offset);
      for (std::uint32_t distance = 0;;) {
        const Step step = stream.next(distance);
        if (step == Step::End || step == Step::Exhausted) break;
        offset += step == Step::Skip ? vq::objfmt::kRelocSkipDistance : distance;
        if (step == Step::Fix) prg.relocs.push_back(load_base + offset);
      }
    }
    pos = reloc_at + stream.position();
  }

  prg.debug_lines = read_debug_hunks(bytes, pos, load_base);
  return prg;
}

TosProgram raw_image_program(std::uint32_t load_base, std::uint32_t size) {
  TosProgram prg;
  prg.load_base = load_base;
  prg.text_start = load_base;
  prg.text_size = size;
  prg.text_end = saturating_add(load_base, size);
  prg.data_start = prg.data_end = prg.bss_start = prg.bss_end = prg.text_end;
  prg.has_relocs = false;
  prg.kind = InputKind::Raw;
  return prg;
}

EmbeddedPrgHeader probe_embedded_tos_header(std::span<const std::uint8_t> bytes,
                                            std::size_t offset) {
  EmbeddedPrgHeader invalid;
  if (offset % 2 != 0 || offset > bytes.size() || bytes.size() - offset < kTosHeaderSize) {
    return invalid;
  }
  const auto head = bytes.subspan(offset);
  const auto header = vq::objfmt::decode_gemdos_header(head);
  if (!header || !header->has_magic()) return invalid;

  EmbeddedPrgHeader h;
  h.text_size = header->text_size;
  h.data_size = header->data_size;
  h.bss_size = header->bss_size;
  h.sym_size = header->symbol_size;
  h.reserved = header->reserved;
  h.prgflags = header->prgflags;
  h.absflag = header->absflag;

  if (h.text_size % 2 != 0 || h.text_size < 2 || h.text_size > kMaxEmbeddedSegment) return invalid;
  if (h.data_size > kMaxEmbeddedSegment || h.bss_size > kMaxEmbeddedSegment ||
      h.sym_size > kMaxEmbeddedSegment) {
    return invalid;
  }
  if (h.absflag > 1) return invalid;
  if (h.reserved != 0 && h.reserved != kMintMarker) return invalid;
  if (h.prgflags >= 0x10000) return invalid;
  if (head.size() < kTosHeaderSize + std::uint64_t{h.text_size} + h.data_size) return invalid;

  // Every decoder answer has a length once two bytes are given, so "decodes"
  // has to mean a real 68000 instruction: a program never starts with data.
  const auto first = decode_insn_at(head.subspan(kTosHeaderSize), 0, vq::m68k::CpuModel::M68000,
                                    vq::m68k::FpuKind::None);
  if (first.length == 0 || first.status != vq::m68k::kStatusComplete) return invalid;

  h.valid = true;
  return h;
}

PrgFlags decode_prgflags(std::uint32_t flags) {
  static constexpr std::string_view kProtection[] = {"private", "global", "super", "readable"};
  namespace of = vq::objfmt;
  PrgFlags f;
  f.protection = (flags & 0xFFu) <= 63 ? kProtection[(flags & of::kPrgProtectionMask) >> of::kPrgProtectionShift]
                                        : "other";
  f.raw = flags;
  f.tt_ram_units = static_cast<std::uint8_t>(flags >> of::kPrgTtRamSizeShift);
  f.min_tt_ram = (flags >> of::kPrgTtRamSizeShift) * 0x20000u + 0x20000u;
  f.fastload = (flags & of::kPrgFastload) != 0;
  f.tt_ram_load = (flags & of::kPrgTtRamLoad) != 0;
  f.tt_ram_malloc = (flags & of::kPrgTtRamMalloc) != 0;
  f.bit3 = (flags & 0x8u) != 0;
  f.shared_text = (flags & of::kPrgSharedText) != 0;
  f.other_flags = (flags & 0x0FFFEF00u) != 0;
  return f;
}

}  // namespace zuviz
