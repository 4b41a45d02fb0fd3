// The stored texts of the NRV program loaders (loaders/nrv2b.s, nrv2d.s and
// nrv2e.s, assembled by scripts/build-loaders): 732, 736 and 756 hexadecimal
// digits of code, the builder puts the header in front.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view nrv2b_loader_text();
std::string_view nrv2d_loader_text();
std::string_view nrv2e_loader_text();

}  // namespace vq::pack
