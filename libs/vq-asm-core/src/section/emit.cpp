/*
 * Appends values, gaps and relocations to sections and answers questions about their size and
 * contents. Reserved space is kept as a count, `pending_fill`, and becomes zero bytes when a value
 * or a patch needs them, so a section's size is its bytes plus that count. The assembler-level
 * emitters go through emit, which also keeps flags and a shared byte total, while the section_
 * functions work on one section alone. An append that breaks a limit marks the section overflowed
 * and later appends to it are dropped, so callers must look at the overflow queries afterwards.
 */
#include <fmt/format.h>

#include <algorithm>

#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

// Held in 64 bits so that an offset plus a width is compared without wrapping.
constexpr std::uint64_t kLimit = kSectionLimit;

std::uint32_t emitted(const AsmSection& s) { return static_cast<std::uint32_t>(s.content.size()); }

// Remembers the name index in force when a kind first received content; later calls leave it
// alone. Kinds above 2 share the last slot. flat_image_sections_ok reads these entries.
void note_first_content(Assembler& a) {
  const std::size_t k = std::min<std::size_t>(a.current_kind, 2);
  if (!a.first_content_under[k]) a.first_content_under[k] = a.opened_under[k];
}

// Content past the ORG's address range would lie above $FFFFFFFF.
void org_address_check(Assembler& a) {
  if (!a.org_state.active) return;
  const std::uint64_t o = section_offset(a);
  // Nothing lies beyond the ORG yet. The test also keeps the unsigned subtraction below from
  // wrapping.
  if (o <= a.org_state.offset) return;
  const std::uint64_t last = std::uint64_t{a.org_state.address} + (o - a.org_state.offset) - 1;
  if (last > 0xFFFFFFFFu) a.flag_past_4gib = true;
}

// Steps shared by the section-level and the assembler emitters: the limit,
// the pending fill turned into zeros, the value's bytes. `cap` counts the
// bytes of every section together when given.
void append_value(AsmSection& s, std::uint32_t value, unsigned width, Assembler* cap) {
  if (s.overflowed) return;
  const std::uint64_t o = section_size(s);
  if (o + width > kLimit) {
    s.overflowed = true;
    return;
  }
  // Counts the pending gap as well as the value, since both become real bytes now. With 10 bytes
  // emitted, 6 pending and a width of 2, the offset is 16 and the growth is 8.
  const std::uint64_t grows = o - emitted(s) + width;
  if (cap != nullptr) {
    if (cap->content_bytes + grows > kContentLimit) {
      s.overflowed = true;
      cap->flag_content_limit = true;
      return;
    }
    cap->content_bytes += grows;
  }
  if (s.pending_fill != 0) {
    s.content.resize(static_cast<std::size_t>(o), 0);
    s.pending_fill = 0;
  }
  // Bytes go out from the most significant down: 0x1234 with width 2 appends 0x12 and then 0x34.
  for (unsigned i = width; i-- > 0;) s.content.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void emit(Assembler& a, std::uint32_t value, unsigned width) {
  a.flag_touched = true;
  note_first_content(a);
  if (a.current_kind == 2 && value != 0) {
    // Adds the full width of a nonzero value and sticks at 0xFFFFFFFF instead of wrapping back to
    // a small count.
    a.bss_nonzero_bytes = a.bss_nonzero_bytes > 0xFFFFFFFFu - width ? 0xFFFFFFFFu : a.bss_nonzero_bytes + width;
  }
  append_value(current_section_ref(a), value, width, &a);
  a.flag_emitted_since_org = true;
  // Also when the value was dropped: the ORG range is judged by the
  // section's offset, which a refused emission leaves where it was.
  org_address_check(a);
}

// Overwrites bytes that already exist. Pending fill is made real first, so a patch may land in a
// reserved gap; one that reaches past the end stops the assembler.
void patch(AsmSection& s, std::uint32_t offset, std::uint32_t value, unsigned width) {
  if (s.pending_fill != 0) {
    s.content.resize(s.content.size() + s.pending_fill, 0);
    s.pending_fill = 0;
  }
  if (std::uint64_t{offset} + width > s.content.size()) {
    assembler_internal_stop("a section patch lies past the emitted bytes");
  }
  for (unsigned i = 0; i < width; ++i) {
    s.content[offset + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

bool align(Assembler& a, std::uint32_t n, std::uint16_t fill) {
  a.flag_touched = true;
  a.flag_emitted_since_org = true;
  if (n < 2) return true;
  // Inside an offset block the counter alone moves; no section gains bytes or alignment.
  if (a.offset_block.active) {
    const std::uint32_t r = a.offset_block.counter % n;
    if (r != 0) {
      a.offset_block.counter += n - r;
      a.last_offset = a.offset_block.counter;
    }
    return true;
  }
  AsmSection& s = current_section_ref(a);
  s.alignment = std::max(s.alignment, n);
  // Uses the address, not the offset, so the section's base counts. At address 0x1006 with n = 4
  // the remainder is 2 and the gap is 2 bytes.
  const std::uint32_t r = section_address(a) % n;
  if (r == 0) return true;
  note_first_content(a);
  const std::uint32_t g = n - r;
  if (std::uint64_t{section_offset(a)} + g > kLimit) return false;
  if (fill != 0) {
    for (std::uint32_t i = 0; i < g; ++i) {
      // The pattern starts with its high byte at the start of the gap: a fill of 0x1234 over 3
      // bytes gives 12 34 12.
      emit_byte(a, static_cast<std::uint8_t>(i % 2 == 0 ? fill >> 8 : fill & 0xFF));
    }
  } else {
    // The reservation is recorded before the fill grows, because section_offset must still give
    // the start of the gap.
    s.reservations.push_back({section_offset(a), g});
    s.pending_fill += g;
  }
  a.flag_emitted_since_org = true;
  org_address_check(a);
  return true;
}

AsmSection& fixed_section(Assembler& a, std::uint8_t kind) {
  switch (kind) {
    case 0: return a.text;
    case 1: return a.data;
    case 2: return a.bss;
    default: assembler_internal_stop("a section value names no fixed section");
  }
}

}  // namespace

std::uint32_t section_size(const AsmSection& section) { return emitted(section) + section.pending_fill; }

std::uint32_t section_offset(const Assembler& a) { return section_size(current_section_ref(a)); }

std::uint32_t section_address(const Assembler& a) { return current_section_ref(a).base + section_offset(a); }

std::pair<std::uint8_t, std::uint32_t> current_kind_and_offset(const Assembler& a) {
  return {a.current_kind, section_offset(a)};
}

std::uint32_t location_counter(const Assembler& a) {
  return a.offset_block.active ? a.offset_block.counter : section_address(a);
}

void emit_byte(Assembler& a, std::uint8_t value) { emit(a, value, 1); }
void emit_word(Assembler& a, std::uint16_t value) { emit(a, value, 2); }
void emit_long(Assembler& a, std::uint32_t value) { emit(a, value, 4); }

// Returns false when the section has no room for n bytes. Within an offset block it advances the
// counter and leaves the section untouched.
bool reserve_space(Assembler& a, std::uint32_t n) {
  if (a.offset_block.active) {
    a.offset_block.counter += n;
    a.last_offset = a.offset_block.counter;
    return true;
  }
  a.flag_touched = true;
  if (n != 0) note_first_content(a);
  AsmSection& s = current_section_ref(a);
  if (!section_reserve(s, n)) return false;
  a.flag_emitted_since_org = true;
  org_address_check(a);
  return true;
}

bool align_section(Assembler& a, std::uint32_t n, std::uint16_t fill) { return align(a, n, fill); }

bool align_section_reserve(Assembler& a, std::uint32_t n) { return align(a, n, 0); }

void push_section_reloc(Assembler& a, AsmReloc reloc) { current_section_ref(a).relocations.push_back(std::move(reloc)); }

void note_long_offset(Assembler& a) { section_note_offset(current_section_ref(a)); }

void push_image_relocation(Assembler& a, std::uint32_t offset) { a.image_relocations.push_back(offset); }

void push_section_value(Assembler& a, std::uint8_t kind, std::uint32_t value) {
  section_push_value(fixed_section(a, kind), value);
}

std::optional<std::string_view> first_overflowing_section(const Assembler& a) {
  if (a.text.overflowed) return "text";
  if (a.data.overflowed) return "data";
  if (a.bss.overflowed) return "bss";
  for (const NamedSection& n : a.named_sections) {
    if (n.section.overflowed) return "extra";
  }
  return std::nullopt;
}

std::vector<std::string_view> sections_with_content(const Assembler& a) {
  std::vector<std::string_view> out;
  if (section_size(a.text) != 0) out.push_back("text");
  if (section_size(a.data) != 0) out.push_back("data");
  if (section_size(a.bss) != 0) out.push_back("bss");
  return out;
}

bool bss_holds_relocations(const Assembler& a) {
  if (!a.bss.relocations.empty()) return true;
  return std::any_of(a.named_sections.begin(), a.named_sections.end(),
                     [](const NamedSection& n) { return n.nobits == 1 && !n.section.relocations.empty(); });
}

// Tells whether the sections can be written as one flat image: at most one fixed section has
// content, and none of that content began under a name since replaced. With three names the loop
// rejects content first seen under 0 or 1 and accepts 2.
bool flat_image_sections_ok(const Assembler& a) {
  if (sections_with_content(a).size() >= 2 || a.flag_reopened_with_content) return false;
  const std::array<const AsmSection*, 3> fixed{&a.text, &a.data, &a.bss};
  // The last name is the one in force: content under it is the image.
  for (std::size_t i = 0; i + 1 < a.section_names.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (a.first_content_under[k] == i && section_size(*fixed[k]) != 0) return false;
    }
  }
  return true;
}

std::optional<std::string> content_limit_report(const Assembler& a) {
  if (!a.flag_content_limit) return std::nullopt;
  return fmt::format(
      "the sections together exceed {} MiB of content. No 68k program comes near it, so this is malformed input; "
      "the bytes past the limit were not emitted",
      kContentLimitMiB);
}

std::string section_limit_message(std::uint64_t requested) {
  return fmt::format(
      "section exceeds the {} MiB limit (needs {} more bytes) — no 68k program is this large, so the source or its "
      "inputs are malformed",
      kSectionLimitMiB, requested);
}

// Gathers the offsets of 32-bit fields that hold an address relative to a section, sorted and
// without duplicates. Relocations with a symbol are skipped.
std::vector<std::uint32_t> collect_image_relocations(const Assembler& a) {
  std::vector<std::uint32_t> out;
  for (const AsmReloc& r : a.text.relocations) {
    if (!r.symbol && r.kind == AsmRelocKind::Abs32) out.push_back(r.offset);
  }
  const std::uint32_t text_size = section_size(a.text);
  for (const AsmReloc& r : a.data.relocations) {
    // Data follows text in the image, so its offsets are shifted by the text size, pending fill
    // included. With 0x100 bytes of text, a field at 8 in data is listed as 0x108.
    if (!r.symbol && r.kind == AsmRelocKind::Abs32) out.push_back(r.offset + text_size);
  }
  out.insert(out.end(), a.image_relocations.begin(), a.image_relocations.end());
  if (out.size() >= 2) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

void write_image_relocation_table(const Assembler& a, std::vector<std::uint8_t>& out) {
  const std::vector<std::uint32_t> offsets = collect_image_relocations(a);
  // Without offsets nothing is written, not even the closing 0xFFFFFFFF, so a reader cannot count
  // on a terminator being there.
  if (offsets.empty()) return;
  const auto put = [&out](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const std::uint32_t o : offsets) put(o);
  put(0xFFFFFFFFu);
}

void section_emit_word(AsmSection& s, std::uint16_t value) { append_value(s, value, 2, nullptr); }
void section_emit_long(AsmSection& s, std::uint32_t value) { append_value(s, value, 4, nullptr); }
void section_patch_word(AsmSection& s, std::uint32_t offset, std::uint16_t value) { patch(s, offset, value, 2); }
void section_patch_long(AsmSection& s, std::uint32_t offset, std::uint32_t value) { patch(s, offset, value, 4); }
// Stores the current end of the section, so it has to be called before the long it refers to is
// appended.
void section_note_offset(AsmSection& s) { s.long_offsets.push_back(section_size(s)); }
void section_push_value(AsmSection& s, std::uint32_t value) { s.section_values.push_back(value); }

// A refusal leaves the section unchanged and does not mark it overflowed, so the caller must act
// on the result. Reserving 0 bytes succeeds and records nothing.
bool section_reserve(AsmSection& s, std::uint32_t n) {
  if (std::uint64_t{section_size(s)} + n > kLimit) return false;
  if (n != 0) s.reservations.push_back({section_size(s), n});
  s.pending_fill += n;
  return true;
}

}  // namespace vq::assembler
