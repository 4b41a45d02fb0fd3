// The detects of the single-version families, in one place for the family
// table.
#pragma once

#include "vq/pack/packers/acrunchy.hpp"
#include "vq/pack/packers/blax.hpp"
#include "vq/pack/packers/compress.hpp"
#include "vq/pack/packers/copylock.hpp"
#include "vq/pack/packers/dcsquish.hpp"
#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/packers/imploder.hpp"
#include "vq/pack/packers/segment_packers.hpp"
