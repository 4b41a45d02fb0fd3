/*
 * Decodes a PureC object into text and data images, a bss size, relocations and global symbols.
 * The header's sizes are checked against the file first, then the fixup area is split into
 * records. One walk over the records keeps a running offset and collects definitions, segment
 * names and fields. Relocations and symbols are built only after that walk, because they need the
 * data and bss starts and may refer to names defined by later records.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vq/assembler/purec.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

using Error = PureCObjectError;

// The segment codes a record can make current.
constexpr std::uint8_t kData = objfmt::kPureCDataStart;
constexpr std::uint8_t kBss = objfmt::kPureCBssStart;

// The offset counts from the start of the image, with text, data and bss on one line. It becomes
// relative to its section only when a base is subtracted after the walk.
struct Definition {
  std::uint32_t offset = 0;
  std::uint8_t segment = 0;
  bool global = false;
};

// The name index is kept as read and is not checked until the field is resolved.
struct FieldFixup {
  std::uint32_t offset = 0;
  AsmRelocKind kind = AsmRelocKind::Abs32;
  std::uint16_t name = 0;
};

// Three codes fold into Pc16. An empty result means the record is no field, and the walk then
// ignores it except for its distance.
std::optional<AsmRelocKind> field_kind(std::uint8_t code) {
  switch (code) {
    case objfmt::kPureCAbs32: return AsmRelocKind::Abs32;
    case objfmt::kPureCAbs16: return AsmRelocKind::Abs16;
    case objfmt::kPureCPc32: return AsmRelocKind::Pc32;
    case objfmt::kPureCPc16:
    case objfmt::kPureCPc16Alt1:
    case objfmt::kPureCPc16Alt2: return AsmRelocKind::Pc16;
    case objfmt::kPureCPc8: return AsmRelocKind::Pc8;
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> field_width(AsmRelocKind kind) {
  switch (kind) {
    case AsmRelocKind::Abs32:
    case AsmRelocKind::Pc32: return 4;
    case AsmRelocKind::Abs16:
    case AsmRelocKind::Pc16: return 2;
    case AsmRelocKind::Abs8:
    case AsmRelocKind::Pc8: return 1;
    default: return std::nullopt;
  }
}

// Each name is a length byte followed by that many bytes, and a length of 0 still takes up an
// index: 2 'a' 'b' 0 gives "ab" and an empty name. A size of zero or less, or an area past the end
// of the file, gives an empty list rather than an error, so a later use of an index is what fails.
std::vector<std::string> read_names(Bytes file, std::uint64_t at, std::int32_t length) {
  std::vector<std::string> names;
  if (length <= 0 || at + static_cast<std::uint64_t>(length) > file.size()) return names;
  const Bytes area = file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
  std::size_t pos = 0;
  while (pos < area.size()) {
    const std::size_t n = area[pos++];
    // A last name that claims more bytes than remain is cut at the end of the area.
    const std::size_t take = std::min(n, area.size() - pos);
    names.push_back(utf8_lossy(area.subspan(pos, take)));
    pos += take;
  }
  return names;
}

}  // namespace

std::vector<objfmt::PureCFixupRecord> split_purec_fixup_records(Bytes area) {
  std::vector<objfmt::PureCFixupRecord> out;
  out.reserve(area.size() / objfmt::kPureCFixupSize);
  // The bound admits whole records only, which the dereference below relies on; a shorter tail is
  // dropped.
  for (std::size_t at = 0; at + objfmt::kPureCFixupSize <= area.size(); at += objfmt::kPureCFixupSize) {
    out.push_back(*objfmt::decode_purec_fixup(area.subspan(at)));
  }
  return out;
}

std::expected<PureCObject, PureCObjectError> read_purec_object(Bytes file) {
  if (file.size() < 2 || read_be16(file, 0) != objfmt::kPureCMagic) return std::unexpected(Error::bad_magic());
  const std::optional<objfmt::PureCHeader> header = objfmt::decode_purec_header(file);
  if (!header) return std::unexpected(Error::truncated());
  // The sizes are taken as signed, so one with its top bit set turns negative and is rejected
  // below.
  const auto image_size = static_cast<std::int32_t>(header->image_size);
  const auto fixup_size = static_cast<std::int32_t>(header->fixup_size);
  const auto name_size = static_cast<std::int32_t>(header->name_size);
  constexpr std::uint64_t kHeader = objfmt::kPureCHeaderSize;
  // The sum is 64-bit, so a large size cannot wrap past the comparison.
  if (image_size < 0 || kHeader + static_cast<std::uint64_t>(image_size) > file.size()) {
    return std::unexpected(Error::truncated());
  }
  const auto image_length = static_cast<std::uint32_t>(image_size);
  if (fixup_size < 0 || kHeader + image_length + static_cast<std::uint64_t>(fixup_size) > file.size()) {
    return std::unexpected(Error::truncated());
  }
  const Bytes image = file.subspan(kHeader, image_length);
  const std::vector<std::string> names =
      read_names(file, kHeader + image_length + static_cast<std::uint64_t>(fixup_size), name_size);
  const std::vector<objfmt::PureCFixupRecord> records =
      split_purec_fixup_records(file.subspan(kHeader + image_length, static_cast<std::size_t>(fixup_size)));

  // Three outcomes: an index with its top bit set means no name, one beyond the table is an error,
  // and any other is returned as it is.
  const auto checked_index = [&](std::uint16_t index) -> std::expected<std::optional<std::uint16_t>, Error> {
    if (static_cast<std::int16_t>(index) < 0) return std::nullopt;
    if (index >= names.size()) return std::unexpected(Error::bad_name_index(static_cast<std::int16_t>(index)));
    return index;
  };

  // The walk starts at offset 0 and adds the distance of the record ahead, so the first record's
  // own distance is not used.
  std::uint32_t offset = 0;
  std::uint8_t segment = objfmt::kPureCTextStart;
  std::optional<std::uint32_t> data_start;
  std::optional<std::uint32_t> bss_start;
  std::map<std::uint16_t, Definition> definitions;
  std::map<std::uint16_t, std::uint8_t> segment_names;
  std::vector<FieldFixup> fields;
  for (std::size_t i = 0; i < records.size();) {
    const objfmt::PureCFixupRecord& r = records[i];
    if (r.code == objfmt::kPureCEnd) break;
    switch (r.code) {
      case objfmt::kPureCTextStart:
      case objfmt::kPureCSegment6: segment = r.code; break;
      case objfmt::kPureCDataStart:
        // Only the first data start fixes the boundary; a later one merely makes data current
        // again. The bss start works the same way.
        if (!data_start) data_start = offset;
        segment = kData;
        break;
      case objfmt::kPureCBssStart:
        if (!bss_start) bss_start = offset;
        segment = kBss;
        break;
      case objfmt::kPureCGlobal7:
      case objfmt::kPureCGlobal:
      case objfmt::kPureCSegmentName:
      case objfmt::kPureCLocal: {
        const auto index = checked_index(r.name_index);
        if (!index) return std::unexpected(index.error());
        if (!*index) break;
        // An empty name stands for a segment, not a symbol. Its index is remembered so that fields
        // can refer to the segment through it.
        if (names[**index].empty()) {
          if (r.code == objfmt::kPureCSegmentName) segment_names[**index] = segment;
          break;
        }
        const bool global = r.code == objfmt::kPureCGlobal7 || r.code == objfmt::kPureCGlobal;
        // A later record for the same index replaces the earlier definition.
        definitions[**index] = {offset, segment, global};
        break;
      }
      default:
        if (const auto kind = field_kind(r.code)) fields.push_back({offset, *kind, r.name_index});
        break;
    }
    // The next record's distance, which a long-skip record before it
    // carries the upper bits of; 32-bit, as the format counts.
    if (i + 1 >= records.size()) break;
    const objfmt::PureCFixupRecord& next = records[i + 1];
    if (next.code == objfmt::kPureCLongSkip) {
      const std::uint32_t low = i + 2 < records.size() ? records[i + 2].delta : 0;
      // With a skip record holding 0 and 0x0001 and a following distance of 0x2C, the step is
      // 0x12C, or 300 bytes. The walk then lands on the record after the skip.
      offset += (std::uint32_t{next.delta} << 24) | (std::uint32_t{next.name_index} << 8) | low;
      i += 2;
    } else {
      offset += next.delta;
      i += 1;
    }
  }

  const std::uint32_t end = offset;
  PureCObject out;
  // The image holds no bss bytes, so the size comes from the records: a bss start at 120 and a
  // final offset of 160 give 40.
  out.bss_size = bss_start && *bss_start <= end ? end - *bss_start : 0;
  const std::uint32_t text_length = data_start.value_or(image_length);
  if (text_length > image_length) return std::unexpected(Error::truncated());
  out.text.assign(image.begin(), image.begin() + text_length);
  out.data.assign(image.begin() + text_length, image.end());
  const std::uint32_t bss_base = bss_start.value_or(0);

  const auto section_of = [](std::uint8_t s) {
    return s == kData ? SymbolSection::kData : s == kBss ? SymbolSection::kBss : SymbolSection::kText;
  };
  for (const FieldFixup& f : fields) {
    if (f.offset > image_length) return std::unexpected(Error::reloc_offset_out_of_range(f.offset));
    const std::optional<std::uint32_t> width = field_width(f.kind);
    if (!width) return std::unexpected(Error::unsupported_relocation(f.kind));
    std::uint32_t v = 0;
    for (std::uint32_t b = 0; b < *width; ++b) {
      const std::uint64_t at = std::uint64_t{f.offset} + b;
      // Bytes are big-endian, and positions past the end of the image count as zero.
      v = (v << 8) | (at < image.size() ? image[at] : 0);
    }
    // Narrow fields are sign-extended, so a 16-bit 0xFFFE becomes -2.
    if (*width == 2) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
    if (*width == 1) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
    AsmReloc r;
    r.kind = f.kind;
    std::uint32_t addend = v;
    if (const auto d = definitions.find(f.name); d != definitions.end()) {
      const std::uint16_t code = section_of(d->second.segment);
      r.section = RelocSection{code, 0, 0};
      const std::uint32_t base = code == SymbolSection::kData ? text_length : code == SymbolSection::kBss ? bss_base : 0;
      // The target is turned into a distance from its section's start: a field value of 4 and a
      // data definition at 120, with 100 bytes of text, give 24.
      addend = v + d->second.offset - base;
    } else if (const auto s = segment_names.find(f.name); s != segment_names.end()) {
      // The addend stays as stored here, since the name stands for the segment itself and adds no
      // offset.
      r.section = RelocSection{section_of(s->second), 0, 0};
    } else if (static_cast<std::int16_t>(f.name) < 0) {
      r.symbol = std::string();
    } else if (f.name >= names.size()) {
      return std::unexpected(Error::bad_name_index(static_cast<std::int16_t>(f.name)));
    } else {
      r.symbol = names[f.name];
    }
    r.addend = static_cast<std::int32_t>(addend);
    // Fields are divided at the end of text, and those in data are rebased to the start of data.
    if (f.offset < text_length) {
      r.offset = f.offset;
      out.text_relocations.push_back(std::move(r));
    } else {
      r.offset = f.offset - text_length;
      out.data_relocations.push_back(std::move(r));
    }
  }

  for (const auto& [index, d] : definitions) {
    // Definitions that are not global have served their purpose in resolving fields and are not
    // exported.
    if (!d.global) continue;
    if (index >= names.size()) return std::unexpected(Error::bad_name_index(static_cast<std::int16_t>(index)));
    const std::uint16_t code = section_of(d.segment);
    const std::uint32_t base = code == SymbolSection::kData ? text_length : code == SymbolSection::kBss ? bss_base : 0;
    out.symbols.push_back({names[index], SymbolSection{code, 0, 0}, d.offset - base});
  }
  return out;
}

}  // namespace vq::assembler
