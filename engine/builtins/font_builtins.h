// engine/builtins/font_builtins.h
// Script built-ins of the glyph-strip fonts and the raw 8 x 16 fonts.
#pragma once

namespace qob {

void Builtin_g_loadfont();
void Builtin_g_freefont();
void Builtin_g_drawtext();
void Builtin_g_drawtextex();
void Builtin_g_textwidth();
void Builtin_g_cachetext();
void Builtin_g_fontheight();
void Builtin_g_loadvgafont();
void Builtin_g_loadvgafontfrommem();
void Builtin_g_freevgafont();

}  // namespace qob
