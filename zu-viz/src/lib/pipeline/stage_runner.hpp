// One stage of a run over a state made by hand: how the tests of a stage
// reach the stage through the same wiring of records that `build_listing`
// uses. Also the names the equate block is made from, and the block made
// from any names: the tests hold the writers' names to the listing's text.
#pragma once

#include <cstdint>
#include <span>

#include "core/name_set.hpp"
#include "pipeline/pipeline.hpp"
#include "render/equate_block.hpp"

namespace zuviz {

struct AnnotationInputs;
struct DisOptions;
struct GfaAnnotationInputs;
struct StosAnnotationInputs;
struct ListingState;
struct PipelineState;
struct SettlementInputs;
struct TosProgram;

// What the annotation passes read of the run's records and options, as the
// stage runner hands it to them. It borrows from `st`, whose instruction
// list it may lend to a pass.
AnnotationInputs annotation_inputs(PipelineState& st);

// What the GFA-BASIC passes and the STOS passes read of the run beside it,
// each handed to that family's passes alone.
GfaAnnotationInputs gfa_annotation_inputs(const PipelineState& st);
StosAnnotationInputs stos_annotation_inputs(const PipelineState& st);

// What the region settlement reads of the run's records, of the bytes and
// program the run was handed and of its options.
SettlementInputs settlement_inputs_of(const PipelineState& st, std::span<const std::uint8_t> bytes,
                                      const TosProgram& program, const DisOptions& options);

// Runs `stage` as `build_listing` runs it, reading the run's bytes, program
// and options from `st.inputs` and `st.options` (the options the stages
// read are the run's own copy, not those handed to `build_listing`).
void run_pipeline_stage(PipelineStage stage, PipelineState& st, const PipelineServices& services);

// The names the writers of the listing noted as they wrote it: the labels
// its lines define (less those the label strip took out) and the names its
// statements use (`referenced` only when asked), as the equate block
// takes them.
ListingNames written_listing_names(const ListingState& listing, bool with_references);

// The equate block the run's settings, the listing's symbols and the text
// start make from `names`; `places` and `walk_labels` for a relocated
// program (see `EquateInputs`).
EquateBlock equate_block_from(const ListingState& listing, const DisOptions& options, std::uint32_t text_start,
                              const ListingNames& names, std::optional<ProgramPlaces> places = std::nullopt,
                              std::span<const std::pair<std::uint32_t, std::string>> walk_labels = {});

}  // namespace zuviz
