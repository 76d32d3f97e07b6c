// engine/engine_state.cpp
// The engine-wide words the driver and the font code read.

#include "engine/engine_state.h"

namespace qob {

int32_t GdiFontGlyphCount = 0;

}  // namespace qob
