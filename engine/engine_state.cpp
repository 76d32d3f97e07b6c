// engine/engine_state.cpp
// The game main loops until they are built: they return at once.

#include "engine/engine_state.h"

namespace qob {

int32_t GdiFontGlyphCount = 0;

void RunGameLoop() {}

void RunGameLoop2() {}

}  // namespace qob
