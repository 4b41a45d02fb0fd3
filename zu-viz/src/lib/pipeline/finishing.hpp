// The fixed steps that turn the body of a listing into the text a run hands
// back: the processor directives and the equate block in front of the TEXT
// section line, the C-like view comments and the user's comments on their
// lines, the caller's address-keyed lines, and the address stamps of
// --annotate-offsets. Every road through the pipeline ends here, the raw
// image one too.
#pragma once

namespace zuviz {

struct PipelineState;

// Runs the steps in their order on the listing writer of the run, and puts
// what they make for the report (the addresses that have lines, the
// per-line offsets) into the output record.
void finish_listing(PipelineState& st);

}  // namespace zuviz
