// Comments of compiled GFA-BASIC code: a run-time call whose description
// begins with its BASIC keyword is rewritten into a call with the values
// the code loads ("PBOX( 10, 20, ?, ? ) — x1,y1,x2,y2"), and a d16(A6)
// operand is described by the run-time routine or variable it reaches.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/code_image.hpp"
#include "core/comment_table.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The BASIC keyword that begins a description and the text after its first
// word: the head of the first word (up to a "(") when it starts with a digit
// or an upper-case letter, holds only upper-case letters, digits, "$", "%"
// and "_", and is at most 16 bytes long.
std::optional<std::pair<std::string, std::string>> split_gfa_keyword(std::string_view text);

// Names by address, as the label tables of the layers above keep them.
using GfaNameMap = std::unordered_map<std::uint32_t, std::string>;

// What the comments ask of the layers above the GFA-BASIC tables: the
// decoder, the register effects, the string and label readers and the
// listing's spelling of numbers and generated labels, handed in (the
// pipeline's `gfa_comment_services` gives the listing's own).
struct GfaCommentServices {
  GfaInsnDecoder decode;
  GfaWrittenRegisters written_address_registers;
  GfaWrittenRegisters written_data_registers;
  // The comment a string argument at an address of the image gets.
  std::function<std::optional<std::string>(const CodeImage&, std::uint32_t)> string_comment;
  // The name of an address from the first of the three tables that holds it.
  std::function<std::optional<std::string>(const GfaNameMap&, const GfaNameMap&, const GfaNameMap&,
                                           std::uint32_t)>
      label_name;
  // Appends a displacement as the listing writes it.
  std::function<void(std::string&, std::int32_t)> write_number;
  // Appends the generated label of an address (address, label base, lower
  // case, prefix, label start).
  std::function<void(std::string&, std::uint32_t, std::uint32_t, bool, std::optional<std::string_view>,
                     std::optional<std::uint32_t>)>
      write_label;
};

// What a call comment reads of the run.
struct GfaCommentContext {
  const GfaCommentServices* services = nullptr;  // never null when a comment is asked for
  CodeImage code;  // the code section
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  // The label tables, in the order `label_name_at` consults them.
  const GfaNameMap* first_names = nullptr;
  const GfaNameMap* symbols = nullptr;
  const GfaNameMap* second_names = nullptr;
  std::span<const std::uint32_t> addresses;  // of the walk, ascending
  std::size_t position = 0;                  // of the call among them
  // The labelled addresses, where the argument scan ends.
  const AddressSet* stops = nullptr;
  // The program's variables, when its analysis found them: the names of a
  // string's length word and a float's exponent word at d16(A5), and the
  // variable at d16(An).
  bool has_variables = false;
  std::function<std::optional<std::string>(std::int16_t)> variable_len_name;
  std::function<std::optional<std::string>(std::int16_t)> variable_exp_name;
  std::function<std::optional<std::string>(std::uint8_t, std::int16_t)> variable_name;
  // The argument analysis and the routine descriptors of the GFA-BASIC
  // annotation.
  std::function<GfaCallArguments(const GfaCallSite&, std::string_view)> analyse_arguments =
      annotate_gfa_call_arguments;
  std::function<std::span<const GfaParameter>(std::string_view)> parameters = gfa_routine_parameters;
};

struct GfaCallComment {
  std::string text;
  std::vector<GfaNote> notes;  // the argument analysis's own, at their instructions
};

// The comment of the call at `context.position` of the routine `routine`
// with the one-line `description`; `comments` holds the comments made so
// far (null when there are none to consult).
GfaCallComment gfa_call_comment(const GfaCommentContext& context, std::string_view routine,
                                std::string_view description,
                                const CommentTable* comments);

// What a d16(A6) slot reads of the run.
struct GfaSlotContext {
  const GfaCommentServices* services = nullptr;  // never null when a slot is described
  std::optional<std::uint32_t> a6;  // A6 as an address of the listing, when known
  CodeImage code;
  const GfaNameMap* names = nullptr;   // of the GFA pass
  const AddressSet* labelled = nullptr;    // addresses that get generated labels
  std::uint32_t label_base = 0;
  bool lower_case = false;
  std::optional<std::string_view> label_prefix;
  std::optional<std::uint32_t> label_start;
  std::uint32_t variable_area = 0;  // start of the run-time variables
  // The check that a catalogue routine is what the target holds.
  const GfaCallTargetContext* call_targets = nullptr;
  std::function<std::optional<GfaRoutineInfo>(std::int16_t)> routine_at = gfa_routine_at_a6_offset;
};

struct GfaSlotDescription {
  std::string text;
  std::optional<std::string> routine_label;
  bool is_label = false;  // the text is a generated label
  std::uint32_t address = 0;  // the slot, or the displacement when A6 is unknown
  friend bool operator==(const GfaSlotDescription&, const GfaSlotDescription&) = default;
};

GfaSlotDescription describe_gfa_a6_slot(const GfaSlotContext& context, std::int16_t displacement);

}  // namespace zuviz
