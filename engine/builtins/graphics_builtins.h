// engine/builtins/graphics_builtins.h
// The built-ins that start graphics, change their resolution and shut them down.
#pragma once

namespace qob {

void Builtin_g_init();
void Builtin_g_changeresolution();
void Builtin_g_shut();

}  // namespace qob
