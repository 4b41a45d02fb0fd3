// The annotations of a compiled GFA-BASIC program as a whole: the program
// pass that reads the program's run-time data before the comments are made,
// the banner lines that mark where the user's program and the run-time
// library begin, and the one annotation record that describes the run-time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/pipeline_records.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "labels/label_interning.hpp"

namespace zuviz {

struct AnnotationInputs;
struct GfaAnnotationInputs;
struct RuntimeAnnotationServices;

// Whether the run-time chosen for the run is GFA-BASIC (and its finding is
// kept).
bool is_gfa_program(const AnnotationInputs& in, const GfaAnnotationInputs& gfa);

// The names of the program's A4, A5 and A6 slots; none for other programs.
std::optional<GfaProgramLabels> run_gfa_program_pass(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                                     const RuntimeAnnotationServices& services);

// The operand names of the text walk for those slots (by
// `register_displacement_key`): with slot names, they replace `names`.
void name_gfa_slot_operands(const std::optional<GfaProgramLabels>& labels,
                            std::unordered_map<std::uint32_t, std::string>& names);

// The program's variables as the comments name them: the A5 slot names and
// which slots hold string descriptors and floats.
GfaVariableTables gfa_variable_tables(const GfaProgramLabels& labels);

// A banner line above a routine header.
struct GfaBanner {
  enum Kind : std::uint8_t { UserProgram, RuntimeLibrary };
  std::uint32_t address = 0;
  Kind kind = UserProgram;
};

// Where the user-program and run-time library banners go (GFA-BASIC
// programs with GFA annotation on), in the order they are put.
std::vector<GfaBanner> place_gfa_banners(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                         const RuntimeAnnotationServices& services);

// Puts the banners in front of the routine headers at their addresses, or
// as the headers where there are none.
void put_gfa_banners(std::span<const GfaBanner> banners, std::map<std::uint32_t, std::string>& headers);

// The run-time's "gfa_library" record (GFA-BASIC programs with GFA
// annotation on).
std::optional<AnnotationRecord> gfa_library_record(const AnnotationInputs& in, const GfaAnnotationInputs& gfa);

}  // namespace zuviz
