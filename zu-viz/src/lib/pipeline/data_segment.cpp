/*
 * Writes the DATA segment of a TOS program as assembler source and then has the BSS segment
 * written after it. emit_data_and_bss prepares the names and the embedded DSP programs, and
 * emit_data_segment writes the directive and runs a DataSegmentWriter over the bytes. That writer
 * walks by offset from the start of DATA: at each stop it puts out the labels due there, then
 * offers the bytes to a chain of structure tests, the first of which to return a nonzero length
 * wins. Two cursors, into the sorted labels and the sorted relocations, move forward with the
 * walk, so labels must be written before the item at the same offset.
 */
#include "core/address_set.hpp"
#include "pipeline/data_segment.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "annotate/render.hpp"
#include "classify/cpu_detect.hpp"
#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "dsp/host_dsp_block.hpp"
#include "input/data_like.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "labels/symbol_labels.hpp"
#include "render/bss_segment.hpp"
#include "render/data_directives.hpp"
#include "render/data_runs.hpp"
#include "render/dialects.hpp"
#include "core/listing_writer.hpp"
#include "render/embedded_header.hpp"
#include "render/gem_blocks.hpp"
#include "render/insn_text.hpp"
#include "render/text_walk.hpp"
#include "classify/vt52.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A label placed by its distance from the start of DATA, not by its address: with data_start at
// 0x100, a symbol at 0x104 has offset 4.
struct DataLabel {
  std::uint32_t offset = 0;
  std::string name;
};

// The data label symbols by offset and, at one offset, by name byte for
// byte; equal pairs keep their list order.
std::vector<DataLabel> collect_data_labels(std::span<const ProgramSymbol> symbols,
                                           const TosProgram& program) {
  std::vector<DataLabel> labels;
  for (const auto& s : symbols) {
    // The subtraction cannot wrap, because is_data_label_symbol has already refused values below
    // data_start.
    if (is_data_label_symbol(s, program)) labels.push_back({s.value - program.data_start, s.name});
  }
  std::stable_sort(labels.begin(), labels.end(), [](const DataLabel& a, const DataLabel& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.name < b.name;
  });
  return labels;
}

// Offsets of the relocated longs that start inside DATA, ascending, once each.
std::vector<std::uint32_t> collect_data_relocations(std::span<const std::uint32_t> relocs,
                                                    std::uint32_t data_start,
                                                    std::uint32_t data_size) {
  std::vector<std::uint32_t> offsets;
  for (const auto r : relocs) {
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. Just the first
    // byte of the long has to lie in DATA, so a long starting in the last three bytes is kept
    // here; write_relocated_long turns it down later when its four bytes cannot be read.
    if (r >= data_start && r - data_start < data_size) offsets.push_back(r - data_start);
  }
  std::sort(offsets.begin(), offsets.end());
  // Removing repeats needs the sorted order made just before. The binary searches and the
  // next_reloc_ cursor rely on that order as well.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

// The DATA bytes the file really holds: never more than the header
// announces, never past the end of the file.
Bytes data_view(Bytes file, std::uint32_t text_size, std::uint32_t data_size) {
  // The sum is made in 64 bits, so a very large text_size cannot wrap round to a small start. If
  // the file has 1000 bytes, start is 900 and the header announces 300, the view has 100 bytes.
  const std::uint64_t start = kTosHeaderSize + std::uint64_t{text_size};
  if (start >= file.size()) return {};
  const std::uint64_t length = std::min<std::uint64_t>(data_size, file.size() - start);
  return file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

// Writes one label line and, if a set is given, notes the name as it was printed. The noted text
// is the finished line without its last two characters, so this depends on format_label_line
// keeping an ending of exactly that length.
void write_label(ListingWriter& w, bool lower, std::string_view name, NotedNames* defined) {
  const std::string line = format_label_line(lower, comment_safe(name));
  if (defined != nullptr) defined->note(std::string_view(line).substr(0, line.size() - 2));
  push_listing_label_line(w, line);
}

std::size_t count_letters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return vq::is_ascii_letter(static_cast<std::uint8_t>(c));
  }));
}

bool is_unrecognised_escape(const Vt52Token& token) {
  const auto* command = std::get_if<Vt52Command>(&token);
  return command != nullptr && command->code == Vt52Code::Other;
}

// The bytes at the start of `run` that read as VT-52 text under the rules
// of a labelled or an unlabelled run; 0 when they do not.
std::size_t vt52_text_length(const Vt52Sequence& seq, std::size_t run_length, bool labelled) {
  // A label is taken as a sign that the bytes belong together, so a labelled run needs no minimum
  // of letters and may stop at the end of the run instead of at a NUL. An unlabelled run has to
  // end in a NUL and hold at least four letters. For example, an escape followed by "Hi" and a NUL
  // passes under a label, but with two letters it gives 0 without one.
  if (seq.tokens.empty()) return 0;
  if (labelled) {
    const bool whole = seq.ended_by_nul || seq.consumed >= run_length;
    // Text tokens do not count as unrecognised escapes, so one piece of text or one known command
    // is enough to accept a labelled run.
    if (!whole || std::all_of(seq.tokens.begin(), seq.tokens.end(), is_unrecognised_escape)) {
      return 0;
    }
  } else {
    std::size_t letters = 0;
    for (const auto& t : seq.tokens) {
      if (const auto* text = std::get_if<Vt52Text>(&t)) letters += count_letters(text->text);
    }
    if (!seq.ended_by_nul || letters < 4) return 0;
  }
  // The parser's count is held to the run, so the caller can cut the run at the result.
  return std::min(seq.consumed, run_length);
}

// Holds the state of one walk over DATA. The cursors never go back, so an object serves for one
// call of write(). The inputs and the writer table are kept by reference and must outlive it.
class DataSegmentWriter {
 public:
  DataSegmentWriter(ListingWriter& w, const DataSegmentInputs& in, const DataWriters& writers)
      : w_(w),
        in_(in),
        writers_(writers),
        lower_(in.options.letter_case == LetterCase::Lower),
        data_start_(in.program.data_start),
        bytes_(data_view(in.file, in.program.text_size, in.program.data_size)),
        labels_(collect_data_labels(in.symbols, in.program)),
        relocs_(collect_data_relocations(in.program.relocs, data_start_, in.program.data_size)),
        byte_options_(in.options) {
    // Data bytes are always "dc.b" lines, whatever width the other data uses.
    byte_options_.data_width = DataWidth::Byte;
    // The gap between directive and operand follows the caller's indent: a tab if the indent
    // begins with one, otherwise four spaces, also when the indent is empty.
    separator_ = !in.indent.empty() && in.indent.front() == '\t' ? "\t" : "    ";
    const auto any = [](const AddressSet* set) { return set != nullptr && !set->empty(); };
    if (any(in.vdi_blocks) || any(in.aes_blocks)) {
      // These names are looked up by field_value_name for the fields of VDI and AES blocks, so the
      // map stays empty when there are no such blocks.
      address_names_ = collect_named_addresses(in.symbols, false);
    }
    if (any(in.aes_control_blocks)) {
      // The AES control table writer takes absolute addresses, whereas relocs_ and labels_ hold
      // offsets, so both are converted once here.
      for (const auto r : relocs_) reloc_addresses_.insert(address_at(r));
      for (const auto& l : labels_) label_addresses_.insert(address_at(l.offset));
    }
  }

  DataSegmentResult result() const { return result_; }

  void write() {
    // This is the number of bytes the file holds, which can be less than the header's data_size.
    // Labels beyond it are left to the loop after the walk.
    const std::size_t size = bytes_.size();
    std::size_t offset = 0;
    while (offset < size) {
      write_labels_at(offset);
      const std::size_t step = write_item(offset);
      // Every item writes at least one byte, so the walk always ends.
      assert(step >= 1 && step <= size - offset);
      // The maximum keeps the loop moving in builds where the assertion is compiled out.
      offset += std::max<std::size_t>(step, 1);
    }
    // Labels at the end of DATA, and any whose bytes the file does not hold.
    for (; next_label_ < labels_.size(); ++next_label_) {
      write_label(w_, lower_, labels_[next_label_].name, in_.defined_names);
    }
  }

 private:
  std::uint32_t address_at(std::size_t offset) const {
    return data_start_ + static_cast<std::uint32_t>(offset);
  }

  // Writes the labels at `offset`; answers whether there were any.
  bool write_labels_at(std::size_t offset) {
    while (next_label_ < labels_.size() && labels_[next_label_].offset < offset) ++next_label_;
    bool any = false;
    // Several labels may share an offset, and each gets its own line. Afterwards next_label_ is
    // past this offset, and next_reloc_ stands on the first relocated long at or above it, which
    // write_relocated_long depends on.
    for (; next_label_ < labels_.size() && labels_[next_label_].offset == offset; ++next_label_) {
      write_label(w_, lower_, labels_[next_label_].name, in_.defined_names);
      any = true;
    }
    while (next_reloc_ < relocs_.size() && relocs_[next_reloc_] < offset) ++next_reloc_;
    return any;
  }

  // Searches the whole list, so unlike the test in write_relocated_long it does not depend on
  // where the cursor stands.
  bool is_relocated(std::size_t offset) const {
    return std::binary_search(relocs_.begin(), relocs_.end(), offset);
  }

  // The offset of the first relocated long that starts above `offset`, or none.
  std::optional<std::size_t> next_reloc_above(std::size_t offset) const {
    const auto r = std::upper_bound(relocs_.begin(), relocs_.end(), offset);
    if (r == relocs_.end()) return std::nullopt;
    return *r;
  }

  // The offset of the first label above `offset`, or none.
  std::optional<std::size_t> next_label_above(std::size_t offset) const {
    // The search starts at the cursor, so it finds nothing that was already written. It is meant
    // for offsets at or after the current stop.
    const auto it = std::upper_bound(
        labels_.begin() + static_cast<std::ptrdiff_t>(next_label_), labels_.end(), offset,
        [](std::size_t o, const DataLabel& l) { return o < l.offset; });
    if (it == labels_.end()) return std::nullopt;
    return it->offset;
  }

  // Tells whether a label lies strictly between the two ends. For offset 10 and length 4, labels
  // at 11 to 13 count, while those at 10 and 14 do not, since a label line can stand before or
  // after the item.
  bool label_inside(std::size_t offset, std::size_t length) const {
    const auto next = next_label_above(offset);
    return next && *next < offset + length;
  }

  // The one item at `offset`; answers the bytes it wrote.
  // A structure that does not fit, or that a label would cut at a place its
  // lines cannot carry one, is not written as that structure: its bytes go
  // to the next test.
  std::size_t write_item(std::size_t offset) {
    // The order of the tests matters. Larger structures come before the relocated long, because a
    // GEM block may itself begin with one and would otherwise be broken up after its first
    // pointer. The data run comes last because it accepts any bytes and always makes progress.
    if (const std::size_t n = write_embedded_program(offset); n != 0) return n;
    if (const std::size_t n = write_embedded_dsp(offset); n != 0) return n;
    if (const std::size_t n = write_gem_block(offset, GemBlockKind::Vdi); n != 0) return n;
    if (const std::size_t n = write_gem_block(offset, GemBlockKind::Aes); n != 0) return n;
    if (const std::size_t n = write_aes_control_array(offset); n != 0) return n;
    if (const std::size_t n = write_relocated_long(offset); n != 0) return n;
    return write_data_run(offset);
  }

  // A GEMDOS program stored in DATA: its header as commented fields, then
  // its TEXT as instructions. Its DATA follows as ordinary data.
  std::size_t write_embedded_program(std::size_t offset) {
    const std::size_t size = bytes_.size();
    if (!in_.options.annotate_embedded_executables || offset % 2 != 0 ||
        size - offset < kTosHeaderSize || label_inside(offset, kTosHeaderSize)) {
      return 0;
    }
    // The header's fields are plain numbers: a relocated long among them
    // could not be written as one.
    if (const auto r = std::lower_bound(relocs_.begin(), relocs_.end(), offset);
        r != relocs_.end() && *r < offset + kTosHeaderSize) {
      return 0;
    }
    const EmbeddedPrgHeader header = probe_embedded_tos_header(bytes_, offset);
    if (!header.valid) return 0;
    emit_embedded_prg_header(w_, header, in_.indent, address_at(offset));
    const std::size_t start = offset + kTosHeaderSize;
    // The header inside DATA may claim more TEXT than there are bytes left. With a text_size of
    // 500 and 300 bytes after the header, the listing stops after 300.
    const std::size_t end =
        start + static_cast<std::size_t>(std::min<std::uint64_t>(header.text_size, size - start));
    list_embedded_text(start, end);
    // The stored program's own DATA is not counted, so the main loop goes on with it and may find
    // further structures there.
    return end - offset;
  }

  // The instruction at `pos` when it decodes completely from the bytes
  // before `end`.
  std::optional<vq::m68k::DecodedInstruction> decode_at(std::size_t pos, std::size_t end) const {
    // Decoding sees no byte at or beyond `end`, so an instruction that would cross it comes back
    // as none and the caller writes its bytes as data.
    if (pos >= end) return std::nullopt;
    auto insn = decode_insn_at(bytes_.subspan(pos, end - pos), address_at(pos), in_.options.cpu,
                               in_.options.fpu);
    if (insn.status != vq::m68k::kStatusComplete || insn.length < 2 || insn.length > end - pos) {
      return std::nullopt;
    }
    return insn;
  }

  // Lists the code in two walks: the first collects branch targets, the second writes the lines.
  // Targets must be complete before writing starts, because a backward branch needs its label on a
  // line that has already gone out.
  void list_embedded_text(std::size_t start, std::size_t end) {
    // The branch targets inside the program become labels, so that its
    // branches are written by name and re-assemble wherever it lies.
    std::set<std::uint32_t> targets;
    // The set is copied because targets from this stored program are added to it, and the caller's
    // set must stay as it was.
    if (in_.label_targets != nullptr) targets = *in_.label_targets;
    const std::uint64_t low = address_at(start);
    const std::uint64_t high = low + (end - start);
    for (std::size_t pos = start; pos < end;) {
      const auto insn = decode_at(pos, end);
      if (!insn) {
        // An undecodable word is stepped over as two bytes, which keeps the walk on instruction
        // boundaries, as 68000 instructions have even lengths.
        pos += 2;
        continue;
      }
      for (const auto& op : insn->operands) {
        // Targets outside the listed TEXT are left out, since no line in this walk could carry
        // their label.
        if (const auto* t = op.get<vq::m68k::BranchTarget>(); t && t->addr >= low && t->addr < high) {
          targets.insert(t->addr);
        }
      }
      pos += insn->length;
    }

    static const SymbolLabels kNoLabels;
    const SymbolLabels& labels = in_.labels != nullptr ? *in_.labels : kNoLabels;
    InstructionTextOptions text_options = instruction_text_options(in_.options);
    text_options.indent = std::string(in_.indent);
    // No operand carries a relocation: instructions stop before every
    // relocated long, which is written as a pointer.
    LineContext line;
    line.has_relocation_info = true;
    std::string text;
    for (std::size_t pos = start; pos < end;) {
      const std::uint32_t a = address_at(pos);
      // A symbol's label takes the place of an automatic one. The call has to come first in the
      // condition, as it also moves both cursors to `pos`, and the limits and the pointer test
      // below read them.
      if (!write_labels_at(pos) && targets.contains(a)) {
        std::string name;
        label_text_for_address(name, labels, a);
        write_label(w_, lower_, name, in_.defined_names);
      }
      std::size_t limit = end;
      // From here `limit` is the furthest byte that the line at `pos` may reach. A label always
      // starts a new line, so no instruction or pointer may run across one.
      if (const auto l = next_label_above(pos)) limit = std::min(limit, *l);
      if (is_relocated(pos) && limit - pos >= 4) {
        // A result of 0, for instance at an odd offset, falls through, and the bytes are treated
        // like the others.
        if (const std::size_t n = write_relocated_long(pos); n != 0) {
          pos += n;
          continue;
        }
      }
      if (const auto r = next_reloc_above(pos)) limit = std::min(limit, *r);
      // One byte is left when the TEXT has an odd end or when a label stands on an odd offset.
      // Neither an instruction nor a word fits, so it is written as a single byte.
      if (limit - pos == 1) {
        writers_.emit_text_data(w_, bytes_.subspan(pos, 1), a, in_.indent, std::nullopt);
        pos += 1;
        continue;
      }
      // The limit makes an instruction give way to labels and pointers. If six bytes at `pos`
      // would form an instruction but a label stands at `pos` + 4, it does not decode, one word is
      // written as data and the walk tries again at `pos` + 2.
      const auto insn = decode_at(pos, limit);
      if (insn && !is_data_like_insn(*insn)) {
        text.assign(in_.indent);
        if (format_instruction(text, *insn, labels, targets, line, in_.program.text_start, nullptr,
                               text_options)) {
          // The result keeps the highest CPU level and any FPU use among the instructions written.
          // Words written as data do not raise it.
          const auto level = static_cast<std::uint8_t>(cpu_requirement_note(*insn).level);
          result_.required_cpu = std::max(result_.required_cpu, level);
          result_.fpu_used = result_.fpu_used || is_fpu_instruction(*insn);
          text += '\n';
          if (w_.track_addresses) w_.pending_address = a;
          push_listing_str_stepped(w_, text);
          pos += insn->length;
          continue;
        }
      }
      // At least two bytes remain before the limit here, because the single byte was dealt with
      // above. One word at a time gives the next one a new chance to decode.
      emit_words_one_per_line(w_, bytes_, pos, pos + 2, a, in_.indent);
      pos += 2;
    }
  }

  std::size_t write_embedded_dsp(std::size_t offset) {
    if (!in_.options.disasm_dsp || in_.dsp_blocks == nullptr) return 0;
    // The blocks are keyed by absolute address, and a block is tried just where its first byte is
    // the current stop. This is why run_end ends data runs at the DSP program starts.
    const std::uint32_t address = address_at(offset);
    const auto it = in_.dsp_blocks->find(address);
    if (it == in_.dsp_blocks->end()) return 0;
    const std::size_t rest = bytes_.size() - offset;
    const std::uint32_t length = it->second.finding.byte_size;
    // A label on the first byte or directly after the last does no harm; one in between would have
    // no line to stand on, so the block is refused.
    if (length == 0 || length > rest || label_inside(offset, length)) return 0;
    // A label on the byte after the program keeps that byte for itself: the
    // block may not take it as its padding.
    const std::size_t readable = label_inside(offset, std::size_t{length} + 1) ? length : rest;
    auto rendering = render_embedded_dsp_block(bytes_.subspan(offset), readable, it->second,
                                               it->second.finding.reference,
                                               in_.indent, address, in_.options,
                                               w_.track_addresses);
    // Nothing has been added to the listing at this point, so returning 0 lets the later tests
    // take the same bytes.
    if (rendering.consumed == 0) return 0;
    append_listing(w_, std::move(rendering.listing));
    // The rendering may take padding beyond the program's length, so the consumed count is used,
    // capped at the bytes that remain to keep the walk inside DATA.
    return std::min<std::size_t>(rendering.consumed, rest);
  }

  // The name of an unrelocated field's value: the names that outrank
  // symbols, then the first symbol there.
  const std::string* field_value_name(std::uint32_t value) const {
    if (in_.named_labels != nullptr) {
      if (const auto it = in_.named_labels->find(value); it != in_.named_labels->end()) {
        return &it->second;
      }
    }
    const auto it = address_names_.find(value);
    return it != address_names_.end() ? &it->second : nullptr;
  }

  // Writes a VDI or AES parameter block with one line for each four-byte field. All the refusals
  // come before the first line is written, so a 0 leaves the listing untouched.
  std::size_t write_gem_block(std::size_t offset, GemBlockKind kind) {
    const bool vdi = kind == GemBlockKind::Vdi;
    const AddressSet* blocks = vdi ? in_.vdi_blocks : in_.aes_blocks;
    if (!(vdi ? in_.options.annotate_vdi : in_.options.annotate_aes) || blocks == nullptr ||
        !blocks->contains(address_at(offset))) {
      return 0;
    }
    const auto fields = gem_block_fields(kind);
    const std::size_t size = 4 * fields.size();
    if (bytes_.size() - offset < size) return 0;
    // Labels and relocated longs inside the block must start on a field,
    // where a label line can stand and a pointer can be written.
    for (auto l = next_label_above(offset); l && *l < offset + size; l = next_label_above(*l)) {
      // With a block at offset 8, a label at 12 falls on the second field and gets its line there,
      // whereas one at 14 leaves a remainder of 2 and the whole block is refused.
      if ((*l - offset) % 4 != 0) return 0;
    }
    for (auto r = next_reloc_above(offset); r && *r < offset + size; r = next_reloc_above(*r)) {
      if ((*r - offset) % 4 != 0) return 0;
    }
    std::string operand;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::size_t field = offset + 4 * i;
      // The labels of the first field were already written by write() before this item was tried.
      if (i > 0) write_labels_at(field);
      const std::uint32_t value = vq::read_be32(bytes_, field).value_or(0);
      const std::string* name = nullptr;
      operand.clear();
      if (is_relocated(field)) {
        // A relocated long holds a distance from the start of TEXT, so text_start is added to get
        // the address to name. Other fields are written as plain hexadecimal numbers.
        label_for_address(operand, in_.naming, value + in_.program.text_start);
      } else {
        operand = fmt::format("${:08X}", value);
        // Zero gets no name even if a symbol has that address, since it commonly stands for an
        // absent pointer.
        if (value != 0) name = field_value_name(value);
      }
      write_gem_block_field(w_, in_.indent, address_at(field), operand, fields[i], name);
    }
    return size;
  }

  std::size_t write_aes_control_array(std::size_t offset) {
    if (!in_.options.annotate_aes || in_.aes_control_blocks == nullptr) return 0;
    const std::uint32_t address = address_at(offset);
    const std::size_t rest = bytes_.size() - offset;
    if (!in_.aes_control_blocks->contains(address) || rest < 4) return 0;
    // The writer gets the relocated and labelled addresses along with the bytes and returns the
    // length it wrote; a 0 passes the bytes on to the next test.
    return emit_aes_control_table(w_, address, bytes_, static_cast<std::uint32_t>(bytes_.size()),
                                  data_start_, rest, reloc_addresses_, label_addresses_,
                                  in_.indent);
  }

  // Writes one pointer as a "dc.l" of a label. It looks at next_reloc_ alone, so write_labels_at
  // must have run for this same offset, or the long is not recognised.
  std::size_t write_relocated_long(std::size_t offset) {
    if (offset % 2 != 0 || next_reloc_ >= relocs_.size() || relocs_[next_reloc_] != offset) {
      return 0;
    }
    const auto value = vq::read_be32(bytes_, offset);
    // Refused if fewer than four bytes are left or if a label stands on the second, third or
    // fourth byte. The bytes then go out as part of a data run.
    if (!value || label_inside(offset, 4)) return 0;
    const std::uint32_t address = address_at(offset);
    std::string line(in_.indent);
    line += "dc.l";
    line += separator_;
    // A stored value of 0x20 in a program whose text_start is 0x1000 is written as the label for
    // 0x1020.
    label_for_address(line, in_.naming, *value + in_.program.text_start);
    line += '\n';
    if (in_.comments != nullptr) {
      if (const std::string* comment = in_.comments->find(address)) {
        append_aligned_comment(line, *comment);
      }
    }
    // Must be set before the line is pushed, so that the address belongs to this line.
    if (w_.track_addresses) w_.pending_address = address;
    push_listing_data(w_, line);
    return 4;
  }

  // The end of the data run at `offset`: the next label, the next relocated
  // long, the next embedded DSP program or the end of DATA, whichever comes
  // first; at least one byte on.
  std::size_t run_end(std::size_t offset) const {
    std::size_t end = bytes_.size();
    if (const auto label = next_label_above(offset)) end = std::min(end, *label);
    // The search is strictly above `offset`: a relocated long that starts right here has already
    // been refused as a pointer, and its bytes belong to this run. With a label at 20 and a
    // relocated long at 16, a run from 10 ends at 16.
    if (const auto r = std::upper_bound(relocs_.begin(), relocs_.end(), offset);
        r != relocs_.end()) {
      end = std::min<std::size_t>(end, *r);
    }
    if (in_.options.disasm_dsp) {
      const std::uint32_t address = address_at(offset);
      const auto d = std::upper_bound(in_.dsp_program_starts.begin(),
                                      in_.dsp_program_starts.end(), address);
      if (d != in_.dsp_program_starts.end() && *d - data_start_ < end) end = *d - data_start_;
    }
    return std::max(end, offset + 1);
  }

  std::size_t write_data_run(std::size_t offset) {
    const std::size_t end = run_end(offset);
    const Bytes run = bytes_.subspan(offset, end - offset);
    const std::uint32_t address = address_at(offset);
    // With word or long data the run is written whole at that width, and the string tests below
    // are not tried.
    if (in_.options.data_width == DataWidth::Word || in_.options.data_width == DataWidth::Long) {
      writers_.emit_data_region(w_, bytes_, offset, end, address, in_.options);
      return run.size();
    }
    if (!in_.options.strings) return write_data_bytes(offset, run.size());
    // The start of DATA counts as labelled even without a symbol. Elsewhere the last label written
    // must stand on this offset, which holds because the cursor has just passed it.
    const bool labelled =
        offset == 0 || (next_label_ > 0 && labels_[next_label_ - 1].offset == offset);
    if (const std::size_t n = write_vt52_text(run, address, labelled); n != 0) return n;
    if (const auto alert = match_alert_string_at(data_start_, bytes_, address)) {
      // The match is made against all of DATA and may reach past the run, so it is cut at the
      // run's end to leave the next label or pointer its place.
      const std::size_t n = std::min(*alert, run.size());
      if (n != 0) {
        writers_.emit_text_data(w_, run.first(n), address, in_.indent, std::nullopt);
        return n;
      }
    }
    if (const std::size_t n = plain_string_length(run, labelled); n != 0) {
      writers_.emit_text_data(w_, run.first(n), address, in_.indent, std::nullopt);
      return n;
    }
    // A run that begins with a string the tests above refused must still
    // move on: never cut it before its first byte.
    const std::size_t cut = writers_.find_string_start(run);
    // The bytes before the next likely string go out alone, so the next round starts on the string
    // itself. If it is found at 12, twelve data bytes are written; if it is found at 0, one byte
    // is.
    return write_data_bytes(offset, std::clamp<std::size_t>(cut, 1, run.size()));
  }

  std::size_t write_vt52_text(Bytes run, std::uint32_t address, bool labelled) {
    // VT-52 sequences begin with the escape character 0x1B. Text that has an escape further in is
    // left to the other string tests.
    if (run.empty() || run.front() != 0x1B) return 0;
    const auto seq = parse_vt52_sequences(run);
    if (!seq) return 0;
    const std::size_t n = vt52_text_length(*seq, run.size(), labelled);
    if (n == 0) return 0;
    if (in_.options.annotate_vt52) {
      // The newline is part of the suffix, so the text writer gets the complete end of its first
      // line.
      const std::string comment = " ; VT52: " + render_vt52_tokens(seq->tokens) + "\n";
      writers_.emit_text_data(w_, run.first(n), address, in_.indent, comment);
    } else {
      writers_.emit_text_data(w_, run.first(n), address, in_.indent, std::nullopt);
    }
    return n;
  }

  std::size_t write_data_bytes(std::size_t offset, std::size_t length) {
    writers_.emit_data_region(w_, bytes_, offset, offset + length, address_at(offset),
                              byte_options_);
    return length;
  }

  ListingWriter& w_;
  const DataSegmentInputs& in_;
  const DataWriters& writers_;
  bool lower_;
  // The order of these members matters: they are initialised in the order declared, and the
  // initialiser of relocs_ reads data_start_.
  std::uint32_t data_start_;
  Bytes bytes_;
  std::vector<DataLabel> labels_;
  std::vector<std::uint32_t> relocs_;
  DisOptions byte_options_;
  std::string_view separator_;
  std::size_t next_label_ = 0;  // first label not yet written
  std::size_t next_reloc_ = 0;  // first relocated long not below the offset
  // Made only when a structure needs them.
  std::unordered_map<std::uint32_t, std::string> address_names_;
  AddressSet reloc_addresses_;
  AddressSet label_addresses_;
  DataSegmentResult result_;
};

}  // namespace

DataWriters default_data_writers(ListingDialect dialect) {
  DataWriters writers;
  writers.emit_data_region = [](ListingWriter& w, Bytes bytes, std::size_t start, std::size_t end,
                                std::uint32_t address, const DisOptions& options) {
    emit_data_region(w, bytes, start, end, address, options);
  };
  // The quoting style is worked out once and stored in the function by value, so it does not
  // depend on anything that ends with this call.
  writers.emit_text_data = [quoting = dialect_text_quoting(dialect)](
                               ListingWriter& w, Bytes bytes, std::uint32_t address,
                               std::string_view indent,
                               std::optional<std::string_view> first_line_suffix) {
    emit_text_data(w, bytes, address, indent, first_line_suffix, quoting);
  };
  writers.find_string_start = [](Bytes bytes) { return find_string_start(bytes, bytes.size()); };
  return writers;
}

bool is_data_label_symbol(const ProgramSymbol& s, const TosProgram& program) {
  // The upper bound is inclusive, so a label just behind the last byte is kept. With data_start
  // 0x100 and data_size 0x10, 0x110 is accepted and 0x111 is not. Such an end label is written
  // after the walk.
  return s.segment == SymbolSegment::Data && !is_reserved_label_name(s.name) &&
         s.value >= program.data_start && s.value - program.data_start <= program.data_size;
}

LabelNaming map_symbol_names_by_address(
    const TosProgram& program, const DisOptions& options,
    std::span<const ProgramSymbol> label_symbols,
    const std::optional<AddressSet>& filter,
    std::span<const ProgramSymbol> symbols, const AddressNameMap& named_labels,
    const AddressSet& label_targets, const AddressNameMap& label_names) {
  TextWalkContext context{.program = program, .options = options};
  context.label_symbols = label_symbols;
  context.symbols = symbols;
  context.address_names = named_labels;
  context.label_targets = std::set<std::uint32_t>(label_targets.begin(), label_targets.end());
  context.target_label_names = label_names;
  context.resolver_filter = filter;
  // Calls the overload that takes a context, not this function again; the parameters have just
  // been gathered into that context.
  return map_symbol_names_by_address(context);
}

CommentTable data_segment_comments(const CommentTable& comments, const TosProgram& program) {
  CommentTable kept;
  // DataSegmentWriter looks up comments just for relocated longs, so comments at other DATA
  // addresses are left out of the copy.
  for (const std::uint32_t offset :
       collect_data_relocations(program.relocs, program.data_start, program.data_size)) {
    const std::uint32_t address = program.data_start + offset;
    if (const std::string* text = comments.find(address)) kept.try_emplace(address, *text);
  }
  return kept;
}

DataSegmentResult emit_data_segment(ListingWriter& w, const DataSegmentInputs& in,
                                    const DataWriters& writers) {
  const bool lower = in.options.letter_case == LetterCase::Lower;
  push_listing_str(w, "\n");
  push_listing_str(w, std::string(in.indent) +
                          std::string(segment_directive(false, in.options.dialect, lower)) + "\n");
  // With no data, is_data_label_symbol accepts a single address, data_start itself. Sorting by
  // name therefore gives the same order that the offset and name sort gives elsewhere.
  if (in.program.data_size == 0) {
    std::vector<std::string_view> names;
    for (const auto& s : in.symbols) {
      if (is_data_label_symbol(s, in.program)) names.push_back(s.name);
    }
    std::stable_sort(names.begin(), names.end());
    for (const auto name : names) write_label(w, lower, name, in.defined_names);
    return {};
  }
  DataSegmentWriter segment(w, in, writers);
  segment.write();
  return segment.result();
}

DataSegmentResult emit_data_and_bss(const DataAndBssInputs& in, const DataAndBssSinks& out,
                                    const DataWriters& writers) {
  const TosProgram& program = in.program;
  const DisOptions& o = in.options;
  LabelNaming naming = map_symbol_names_by_address(program, o, in.label_symbols, std::nullopt,
                                                   in.labelling_symbols, in.named_labels, in.label_targets,
                                                   in.label_names);
  // This has to be set before the segment is written, so that names used for pointers in DATA are
  // gathered in the caller's set.
  naming.used_names = &out.used_names;
  // The programs stored in the image, which the table keys by address.
  std::vector<std::uint32_t> dsp_starts;
  std::unordered_map<std::uint32_t, EmbeddedDspBlock> dsp_blocks;
  for (const auto& [address, record] : in.dsp_programs) {
    // Records without an image have no program bytes in DATA to list, so they add neither a start
    // nor a block.
    if (!record.image) continue;
    dsp_starts.push_back(address);
    dsp_blocks[address].finding = *record.image;
  }
  // Both containers can still change here. The starts must be in ascending order when the segment
  // writer gets them, because run_end searches them with upper_bound.
  add_host_dsp_blocks(dsp_blocks, in.dsp_programs, &dsp_starts);
  // The inputs point at local containers such as dsp_blocks, so they may not be kept beyond this
  // function.
  DataSegmentInputs data_in{.program = program,
                            .options = o,
                            .file = in.file,
                            .indent = in.indent,
                            .symbols = in.labelling_symbols,
                            .naming = naming,
                            .comments = &in.comments,
                            .dsp_program_starts = dsp_starts,
                            .dsp_blocks = &dsp_blocks,
                            .vdi_blocks = &in.vdi_blocks,
                            .aes_blocks = &in.aes_blocks,
                            .aes_control_blocks = &in.aes_control_blocks,
                            .named_labels = &in.named_labels,
                            .labels = &out.symbol_labels,
                            .label_targets = &in.auto_labels,
                            .defined_names = &out.defined_names};
  // Name recording through the symbol labels is switched on just for the DATA listing, where
  // instructions of embedded programs use them, and is switched off again before BSS is written.
  out.symbol_labels.used_names = &out.used_names;
  const DataSegmentResult data = emit_data_segment(out.writer, data_in, writers);
  out.symbol_labels.used_names = nullptr;
  // BSS follows DATA in the listing and notes its labels in the same set of defined names. The
  // returned CPU and FPU needs come from the DATA walk alone.
  emit_bss_segment(out.writer, program, in.labelling_symbols, in.indent, o.dialect,
                   o.letter_case == LetterCase::Lower, &out.defined_names);
  return data;
}

}  // namespace zuviz
