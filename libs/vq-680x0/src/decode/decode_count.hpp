// The decode count of a benchmark build (ZUVIZ_COUNT_DECODES): how often each
// address is decoded in one run. In every other build the hook is empty and
// the decoder keeps no state.
#pragma once

#include <cstdint>

namespace vq::m68k::detail {

#ifdef VQ_M68K_COUNT_DECODES
void count_decode(std::uint32_t address);
#else
inline void count_decode(std::uint32_t) {}
#endif

}  // namespace vq::m68k::detail
