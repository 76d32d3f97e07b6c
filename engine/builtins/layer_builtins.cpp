// engine/builtins/layer_builtins.cpp
// Thin handlers over the layers and the tile grid.
#include "engine/builtins/layer_builtins.h"

#include "builtins/operators/operator_values.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/layers/iso_grid.h"
#include "engine/layers/layers.h"
#include "runtime/data/number_text.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// The variable's value as a number (a text reads as its number).
double VariableNumber(VariableRecord* variable) {
    // GetVariableValue fills either the text or the number; a non-null text is parsed, and
    // otherwise the stored number is used.
    char* text = nullptr;
    double value = 0;
    GetVariableValue(variable, &text, &value, nullptr);
    return text ? StringToNumber(text) : value;
}

// A null variable is skipped, so an output argument that named no variable is left untouched.
void StoreNumber(VariableRecord* variable, double value) {
    if (variable) SetVariableValue(variable, nullptr, value, nullptr, 0);
}

}  // namespace

// All eleven arguments come off last-first; the four auto values stay doubles, and the other seven
// are truncated to integers.
void Builtin_setlayer() {
    const double autoScrollY = PopNumber();
    const double autoScrollX = PopNumber();
    const double autoOffsetY = PopNumber();
    const double autoOffsetX = PopNumber();
    const int32_t visible = PopIntegerNumber();
    const int32_t scrollY = PopIntegerNumber();
    const int32_t scrollX = PopIntegerNumber();
    // The script gives the vertical move before the horizontal one.
    const int32_t dx = PopIntegerNumber();
    const int32_t dy = PopIntegerNumber();
    const int32_t zOrder = PopIntegerNumber();
    const int32_t id = PopIntegerNumber();
    SetLayer(id, zOrder, dx, dy, scrollX, scrollY, visible, autoOffsetX, autoOffsetY, autoScrollX, autoScrollY);
}

void Builtin_adjustxy() {
    const int32_t iso = PopIntegerNumber();
    const int32_t h = PopIntegerNumber();
    const int32_t w = PopIntegerNumber();
    VariableRecord* yVariable = PopOutputVariable();
    VariableRecord* xVariable = PopOutputVariable();
    // A missing variable reads as 0 here, but it is never written back because StoreNumber skips
    // null.
    int32_t x = xVariable ? TruncateToInt32(VariableNumber(xVariable)) : 0;
    int32_t y = yVariable ? TruncateToInt32(VariableNumber(yVariable)) : 0;
    // Both variables keep their old values unless AdjustGridXY reports success; on success both
    // are written together.
    if (!AdjustGridXY(x, y, w, h, iso)) return;
    StoreNumber(xVariable, x);
    StoreNumber(yVariable, y);
}

void Builtin_toiso() {
    const int32_t h = PopIntegerNumber();
    const int32_t w = PopIntegerNumber();
    const int32_t row = PopIntegerNumber();
    const int32_t column = PopIntegerNumber();
    VariableRecord* yVariable = PopOutputVariable();
    VariableRecord* xVariable = PopOutputVariable();
    // The column and row become an iso position for tiles w by h; each part goes to its own
    // variable, and any missing variable is skipped.
    const IsoPosition position = TileToIso(column, row, w, h);
    StoreNumber(xVariable, position.x);
    StoreNumber(yVariable, position.y);
}

void Builtin_drawgrid() {
    const int32_t iso = PopIntegerNumber();
    // Only the low 16 bits of the number are kept as the colour, so 0x12345 draws as 0x2345.
    const auto colour = static_cast<uint16_t>(PopIntegerNumber());
    const int32_t h = PopIntegerNumber();
    const int32_t w = PopIntegerNumber();
    DrawGrid(w, h, colour, iso);
}

}  // namespace qob
