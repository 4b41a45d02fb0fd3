// The GST object reader on arbitrary bytes: a refusal names its kind and
// a byte inside the input (or just past it, for a truncation); an object
// keeps its fixups inside the bytes of their sections and within the
// reserve limit, and its model in the common object form names only its
// own sections and symbols.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/link/gst_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto parsed = vq::link::parse_gst_object(bytes);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().message().empty());
    FUZZ_CHECK(parsed.error().position <= size + 16);
    return 0;
  }
  std::uint64_t reserved = 0;
  for (const vq::link::GstSection& s : parsed->sections) {
    FUZZ_CHECK(s.data.size() + std::uint64_t{s.zero_tail} <= vq::link::kGstReserveLimit + std::uint64_t{size});
    reserved += s.zero_tail;
    for (const vq::link::GstFixup& f : s.fixups) FUZZ_CHECK(f.offset < s.data.size());
  }
  FUZZ_CHECK(reserved <= vq::link::kGstReserveLimit);

  const vq::link::ObjectFile object = vq::link::gst_to_object_file(*parsed);
  FUZZ_CHECK(object.sections.size() == parsed->sections.size());
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    const auto& s = object.sections[i];
    FUZZ_CHECK(std::uint64_t{s.size} == s.data.size() + std::uint64_t{s.zero_tail});
    FUZZ_CHECK(s.data.size() == parsed->sections[i].data.size());
  }
  for (const auto& r : object.relocs) {
    FUZZ_CHECK(r.section < object.sections.size());
    FUZZ_CHECK(r.symbol < object.symbols.size());
    FUZZ_CHECK(r.offset < object.sections[r.section].data.size());
  }
  return 0;
}
