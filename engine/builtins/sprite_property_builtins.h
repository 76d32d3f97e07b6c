// engine/builtins/sprite_property_builtins.h
// The sprite property built-ins: one table of the plain fields (what each
// stores, whether an unchanged value skips the work, which refresh steps
// follow), and the members with behaviour of their own.
#pragma once

namespace qob {

// Plain fields read and written as they are. Columns: setter, getter, the
// Sprite field, whether an unchanged value skips the work, refresh steps
// (engine/builtins/sprite_properties.h). Integer fields take the number
// truncated toward zero; x and y keep the double and read back truncated.
#define QOB_SPRITE_FIELDS(X)                                                             \
    X(setspritex, spritex, x, true, kRects | kVisibility)                                \
    X(setspritey, spritey, y, true, kRects | kVisibility)                                \
    X(setspritewidth, spritewidth, width, true, kRects | kMasks | kDrawPath)             \
    X(setspriteheight, spriteheight, height, true, kRects | kMasks | kDrawPath)          \
    X(setspriteisoheight, spriteisoheight, isoHeight, true, kIsoScene | kRects)          \
    X(setspriteorder, spriteorder, zOrder, true, kOrder)                                 \
    X(setspriteautooffsetx, spriteautooffsetx, autoOffsetX, false, kDrawPath)            \
    X(setspriteautooffsety, spriteautooffsety, autoOffsetY, false, kDrawPath)            \
    X(setspriteautoscrollx, spriteautoscrollx, autoScrollX, false, 0)                    \
    X(setspriteautoscrolly, spriteautoscrolly, autoScrollY, false, 0)                    \
    X(setspritealpha, spritealpha, alpha, false, kDrawPath | kRedraw)                    \
    X(setspritecolor, spritecolor, colour, false, kDrawPath | kRedraw)                   \
    X(setspritelight, spritelight, light, false, kLight | kDrawPath)                     \
    X(setspritelightradius, spritelightradius, lightRadius, false, kLight)               \
    X(setspritealtindex, spritealtindex, altIndex, false, kRedraw)                       \
    X(setspritealtalpha, spritealtalpha, altAlpha, false, kRedraw)                       \
    X(setspritealtradius, spritealtradius, altRadius, false, 0)                          \
    X(setspriteindex, spriteindex, frame, false, kRedraw)                                \
    X(setspriteframeloop, spriteframeloop, frameLoop, false, 0)                          \
    X(setspritecurrentloop, spritecurrentloop, currentLoop, false, 0)                    \
    X(setspriteanimspeed, spriteanimspeed, animSpeed, true, 0)                           \
    X(setspriteanimspeedvel, spriteanimspeedvel, animSpeedVel, true, 0)                  \
    X(setspritevelx, spritevelx, velX, false, 0)                                         \
    X(setspritevely, spritevely, velY, false, 0)                                         \
    X(setspriteaccel, spriteaccel, accel, false, 0)                                      \
    X(setspritemass, spritemass, mass, false, 0)                                         \
    X(setspritegravity, spritegravity, gravity, false, 0)                                \
    X(setspritefriction, spritefriction, friction, false, 0)                             \
    X(setspriteelasticity, spriteelasticity, elasticity, false, 0)                       \
    X(setspriteaispeed, spriteaispeed, aiSpeed, false, 0)

// Fields only read here (written by members of their own or by the step).
#define QOB_SPRITE_READ_FIELDS(X)            \
    X(spritevisible, visible)                \
    X(spritefirstframe, firstFrame)          \
    X(spritelastframe, lastFrame)            \
    X(spritevellimitlow, velLimitLow)        \
    X(spritevellimithigh, velLimitHigh)      \
    X(spritecanmovex, canMoveX)              \
    X(spritecanmovey, canMoveY)              \
    X(spriteoffsetx, offsetX)                \
    X(spriteoffsety, offsetY)                \
    X(spritetilex, tileX)                    \
    X(spritetiley, tileY)                    \
    X(spritelifetime, lifetime)              \
    X(spritelayer, layer)                    \
    X(spritetint, effectColour)              \
    X(spritedata, userData)                  \
    X(spriteframecount, frameCount)

#define QOB_DECLARE_SPRITE_FIELD(setter, getter, field, check, steps) \
    void Builtin_##setter();                                          \
    void Builtin_##getter();
#define QOB_DECLARE_SPRITE_READ_FIELD(getter, field) void Builtin_##getter();
QOB_SPRITE_FIELDS(QOB_DECLARE_SPRITE_FIELD)
QOB_SPRITE_READ_FIELDS(QOB_DECLARE_SPRITE_READ_FIELD)
#undef QOB_DECLARE_SPRITE_FIELD
#undef QOB_DECLARE_SPRITE_READ_FIELD

// Members with behaviour of their own.
void Builtin_issprite();              // s -> 1 when a live sprite has that address
void Builtin_movesprite();            // s, x, y
void Builtin_relmovesprite();         // s, dx, dy: from the parent's position
void Builtin_spritepos();             // s, x variable, y variable
void Builtin_adjustspriterect();      // s
void Builtin_setspriterect();         // s, rectangle block address
void Builtin_spriterect();            // s -> a 16-byte rectangle block of the call
void Builtin_setspritecolliderect();  // s, left, top, right, bottom
void Builtin_setspriteclip();         // s, left, top, right, bottom
void Builtin_setspritetilex();        // s, n
void Builtin_setspritetiley();        // s, n
void Builtin_setspriteoffsetx();      // s, n
void Builtin_setspriteoffsety();      // s, n
void Builtin_spriteinview();          // s -> 1 when visible and on the screen
void Builtin_showsprite();            // s, visible
void Builtin_setspriteangle();        // s, degrees
void Builtin_spriteangle();           // s -> degrees
void Builtin_setspritecolormask();    // s, colour key
void Builtin_spritecolormask();       // s -> colour key, -1 none
void Builtin_setspriteframes();       // s, first, last, loops, restart
void Builtin_setspritelifetime();     // s, ms
void Builtin_setspritedirection();    // s, degrees, speed
void Builtin_setspritevelocity();     // s, speed
void Builtin_spritedirection();       // s -> degrees
void Builtin_spritevelocity();        // s -> speed
void Builtin_setspritevellimits();    // s, low, high
void Builtin_setspritephysic();       // s, on, mass, elasticity, friction
void Builtin_setspriteproc();         // s, procedure
void Builtin_spriteproc();            // s -> procedure
void Builtin_setspriteid();           // s, text
void Builtin_spriteid();              // s -> a copy of the id text
void Builtin_setspritecollide();      // s, text
void Builtin_spritecollide();         // s -> a copy of the collide list text
void Builtin_setspriteparent();       // child, parent
void Builtin_setspritelayer();        // s, layer number: the layer's order and settings when it exists
void Builtin_spriteparent();          // s -> parent
void Builtin_spritechildren();        // s, list variable -> count
void Builtin_clearspritechildren();   // s
void Builtin_setspritetimer();        // s, id, period, value
void Builtin_killspritetimer();       // s, id
void Builtin_pausespritetimer();      // s, id, paused
void Builtin_spritetimer();           // s, id -> paused
void Builtin_setspriteoptions();      // s, bits
void Builtin_addspriteoption();       // s, bits
void Builtin_delspriteoption();       // s, bits
void Builtin_spriteoptions();         // s -> option word

}  // namespace qob
