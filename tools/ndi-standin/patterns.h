#pragma once

#include <cstdint>

#include "sourceconfig.h"

namespace NdiStandin {

/// Paints one BGRA frame (4 bytes per pixel, stride bytes per row) of a pattern. Patterns a and
/// b do not change from frame to frame; motion moves with frameNumber.
void paintPattern(Pattern pattern, uint8_t *pixels, int width, int height, int stride,
                  uint64_t frameNumber);

} // namespace NdiStandin
