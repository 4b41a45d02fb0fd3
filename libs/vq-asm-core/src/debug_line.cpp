/*
 * Encodes the recorded source lines as a DWARF version 4 line-number program and adds it to the
 * assembler as a named section. build_debug_line_section writes the header with placeholder
 * lengths, then passes the line records in order to Program. Program mirrors the registers a
 * reader would hold, so it can emit differences alone, and starts a new sequence when the section
 * changes. Lengths are patched once the bytes they cover exist, and the section is moved into the
 * assembler last, since Program refers to its contents.
 */
#include "vq/assembler/debug_line.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

constexpr std::string_view kSectionName = ".debug_line";

// The program's header: instructions are words, and the special opcodes
// cover lines -5..8.
constexpr std::uint8_t kMinInstructionLength = 2;
constexpr std::int64_t kLineBase = -5;
constexpr std::int64_t kLineRange = 14;
// Special opcodes start here, just after standard opcodes 1 to 12.
constexpr std::uint8_t kOpcodeBase = 13;
// Operand counts of standard opcodes 1 to 12. A reader takes kOpcodeBase - 1 entries, so table and
// base must change together.
constexpr std::uint8_t kStandardOpcodeLengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

constexpr std::uint8_t kCopy = 1;
constexpr std::uint8_t kAdvancePc = 2;
constexpr std::uint8_t kAdvanceLine = 3;
constexpr std::uint8_t kSetFile = 4;
constexpr std::uint8_t kSetColumn = 5;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Overwrites four bytes in big-endian order; they must already exist in the vector.
void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

const AsmSection& fixed_section(const Assembler& a, std::uint8_t kind) {
  switch (kind) {
    case 1: return a.data;
    case 2: return a.bss;
    default: return a.text;
  }
}

// Writes one file entry: the name with backslashes turned into slashes, a terminating zero, then
// three zero numbers.
void put_file_name(std::vector<std::uint8_t>& out, std::string_view name) {
  for (const char c : name) out.push_back(static_cast<std::uint8_t>(c == '\\' ? '/' : c));
  out.push_back(0);
  out.push_back(0);  // directory index
  out.push_back(0);  // modification time
  out.push_back(0);  // length
}

// Holds references to the section being built, so that section must stay in place until the last
// sequence is closed. The four numbers start at the values DWARF gives the state machine.
struct Program {
  std::vector<std::uint8_t>& out;
  std::vector<AsmReloc>& relocations;
  const Assembler& a;
  std::optional<std::uint8_t> kind;  // of the open sequence
  std::uint32_t address = 0;
  std::uint32_t file = 1;
  std::uint32_t line = 1;
  std::uint32_t column = 0;

  void start_sequence(std::uint8_t k) {
    // Zero marks an extended opcode, 5 is its length (the opcode byte and a 4-byte address), and 2
    // is the opcode.
    out.insert(out.end(), {0, 5, 2});  // DW_LNE_set_address, 4 bytes
    AsmReloc r;
    r.section = RelocSection{k, 0, 0};
    // Taken after the three opcode bytes, so the relocation covers the four zero bytes written
    // next.
    r.offset = static_cast<std::uint32_t>(out.size());
    r.kind = AsmRelocKind::Abs32;
    relocations.push_back(std::move(r));
    put32(out, 0);
    kind = k;
    // A reader resets its registers at the end of a sequence. The copies must follow, or the next
    // differences would start from wrong values.
    address = 0;
    file = 1;
    line = 1;
    column = 0;
  }

  // To the end of the section's image, then DW_LNE_end_sequence.
  void end_sequence() {
    // Needs an open sequence, because kind is dereferenced. Advances count 2-byte words: a
    // 0x20-byte section whose last row is at 0x1C gets operand 2.
    const std::uint32_t size = section_size(fixed_section(a, *kind));
    if (size >= address && size - address >= 2) {
      out.push_back(kAdvancePc);
      write_uleb128((size - address) / 2, out);
    }
    out.insert(out.end(), {0, 1, 1});
  }

  void row(const LineRecord& r) {
    // An empty kind differs from any value, so the first record opens a sequence without closing
    // one.
    if (kind != r.kind) {
      if (kind) end_sequence();
      start_sequence(r.kind);
    }
    if (r.file != file) {
      out.push_back(kSetFile);
      write_uleb128(r.file, out);
      file = r.file;
    }
    if (r.column != column) {
      out.push_back(kSetColumn);
      write_uleb128(r.column, out);
      column = r.column;
    }
    // Widened to 64 bits so that going back to an earlier line gives a negative number instead of
    // wrapping.
    const std::int64_t dl = std::int64_t{r.line} - std::int64_t{line};
    const std::uint64_t da = r.offset >= address ? (r.offset - address) / kMinInstructionLength : 0;
    // One byte can carry both advances and emit the row. One line and two words on give (1 + 5) +
    // 14 * 2 + 13 = 47. The sum before adding 13 may not exceed 242, so a step of 8 lines fits
    // with up to 16 words.
    if (dl >= kLineBase && dl < kLineBase + kLineRange && da <= 255 &&
        static_cast<std::uint64_t>(dl - kLineBase) + kLineRange * da <= 255 - kOpcodeBase) {
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(dl - kLineBase) + kLineRange * da +
                                              kOpcodeBase));
    } else {
      if (dl != 0) {
        out.push_back(kAdvanceLine);
        write_sleb128(dl, out);
      }
      if (da != 0) {
        out.push_back(kAdvancePc);
        write_uleb128(da, out);
      }
      // Advances alone produce no row; this opcode emits it, as a special opcode does by itself.
      out.push_back(kCopy);
    }
    address = r.offset;
    line = r.line;
  }
};

}  // namespace

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
// Zero still takes one byte.
void write_uleb128(std::uint64_t value, std::vector<std::uint8_t>& out) {
  do {
    auto byte = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value != 0) byte = static_cast<std::uint8_t>(byte | 0x80);
    out.push_back(byte);
  } while (value != 0);
}

void write_sleb128(std::int64_t value, std::vector<std::uint8_t>& out) {
  for (;;) {
    auto byte = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0x7F);
    value >>= 7;  // arithmetic: the sign stays
    // Stops when the rest is pure sign and bit 6 of this byte shows that sign. So -2 is the single
    // byte 0x7E, but 64 needs 0xC0 0x00, as 0x40 alone would read as negative.
    const bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
    if (!done) byte = static_cast<std::uint8_t>(byte | 0x80);
    out.push_back(byte);
    if (done) return;
  }
}

// Adds nothing when line info is off, no lines were recorded, the source already made a section of
// this name, or the section table is full.
void build_debug_line_section(Assembler& a) {
  if (a.options.line_info != 1 || a.line_records.empty()) return;
  if (std::any_of(a.named_sections.begin(), a.named_sections.end(),
                  [](const NamedSection& n) { return n.name == kSectionName; })) {
    return;
  }
  if (a.named_sections.size() >= kMaxNamedSections) return;

  NamedSection section;
  section.name = std::string(kSectionName);
  section.kind = 1;
  std::vector<std::uint8_t>& out = section.section.content;
  put32(out, 0);  // unit length, patched last
  put16(out, 4);  // version
  put32(out, 0);  // header length, patched below
  out.push_back(kMinInstructionLength);
  out.push_back(1);  // maximum operations per instruction
  out.push_back(1);  // default is_stmt
  out.push_back(static_cast<std::uint8_t>(kLineBase));
  out.push_back(static_cast<std::uint8_t>(kLineRange));
  out.push_back(kOpcodeBase);
  out.insert(out.end(), std::begin(kStandardOpcodeLengths), std::end(kStandardOpcodeLengths));
  out.push_back(0);  // no include directories
  // Readers number these entries from 1 in the order written, and the index itself is not stored,
  // so a record's file number must match the position. Without recorded names the source name is
  // file 1.
  if (a.file_names.empty()) {
    put_file_name(out, a.source_name);
  } else {
    for (const auto& [index, name] : a.file_names) put_file_name(out, name);
  }
  out.push_back(0);
  // Counts from the byte after its own field: 4 bytes of unit length, 2 of version and 4 of this
  // field make 10.
  patch32(out, 6, static_cast<std::uint32_t>(out.size() - 10));

  Program program{out, section.section.relocations, a, std::nullopt};
  for (const LineRecord& r : a.line_records) program.row(r);
  // A sequence is open here, because the empty record list was turned away at the top.
  program.end_sequence();
  // The unit length leaves out its own four bytes.
  patch32(out, 0, static_cast<std::uint32_t>(out.size() - 4));

  a.named_sections.push_back(std::move(section));
}

}  // namespace vq::assembler
