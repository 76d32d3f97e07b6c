// engine/builtins/particle_builtins.cpp
// Thin handlers over the particle API: pop, call, push. A number that names
// no particle reads as 0 and takes no value.
#include "engine/builtins/particle_builtins.h"

#include "builtins/operators/operator_values.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/particles/particle.h"
#include "engine/sprites/sprite.h"
#include "platform/c_library.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// The popped integer is looked up as a particle handle; a null result is why every getter pushes 0
// and every setter does nothing.
Particle* PopParticle() { return ParticleFromHandle(PopInteger()); }

// The number is truncated to a signed 64-bit value and its bits are kept as unsigned, so -1
// becomes all 64 bits set. A double holds integers exactly only up to 2^53, so larger option masks
// lose low bits on the way in.
uint64_t PopOptions() { return static_cast<uint64_t>(platform::TruncateToInteger<int64_t>(PopNumber())); }

// The overload is chosen by the field's member-pointer type, so integer fields push their integer
// and double fields push their double. A missing particle pushes 0 either way.
void GetField(int32_t Particle::*field) {
    const Particle* particle = PopParticle();
    PushNumber(particle ? particle->*field : 0);
}
void GetField(double Particle::*field) {
    const Particle* particle = PopParticle();
    PushNumber(particle ? particle->*field : 0.0);
}
// The value is popped before the particle because the script passes it last. It is popped even
// when the particle is missing, so the stack moves the same way in both cases. Integer fields
// receive the truncated number.
void SetField(int32_t Particle::*field) {
    const int32_t value = PopIntegerNumber();
    if (Particle* particle = PopParticle()) particle->*field = value;
}
void SetField(double Particle::*field) {
    const double value = PopNumber();
    if (Particle* particle = PopParticle()) particle->*field = value;
}

// The list holds the group's handles in list order; its first is current.
int32_t ListParticles(VariableRecord* list, int32_t group) {
    int32_t count = 0;
    StartHandleList(list);
    for (const Particle* particle = ParticleListHead; particle; particle = particle->older) {
        if (particle->discarded || (group != 0 && particle->group != group)) continue;
        ++count;
        AppendHandleItem(list, particle);
    }
    FinishHandleList(list, true);
    return count;
}

}  // namespace

// Thirteen arguments come off last-first, the group being the script's first. Every argument is
// popped before the sprite check so the stack stays level even when nothing is created.
void Builtin_newparticle() {
    const uint64_t options = PopOptions();
    const int32_t random = PopIntegerNumber();
    const int32_t alpha = PopIntegerNumber();
    const int32_t loop = PopIntegerNumber();
    const int32_t maxCycle = PopIntegerNumber();
    const double velY = PopNumber();
    const double velX = PopNumber();
    const double accY = PopNumber();
    const double accX = PopNumber();
    const double y = PopNumber();
    const double x = PopNumber();
    Sprite* sprite = nullptr;
    // When PopSpriteOrNone reports the sprite argument invalid, no particle is made and 0 is
    // pushed in place of a handle.
    const bool spriteValid = PopSpriteOrNone(sprite);
    const int32_t group = PopIntegerNumber();
    if (!spriteValid) {
        PushNumber(0);
        return;
    }
    const Particle* particle =
        CreateParticle(group, sprite, x, y, accX, accY, velX, velY, maxCycle, loop, alpha, random, options);
    PushAddress(particle);
}

// Each of these four takes one group number and passes it straight on; only the count pushes a
// result.
void Builtin_processparticles() { ProcessParticles(PopIntegerNumber()); }
void Builtin_renderparticles() { RenderParticles(PopIntegerNumber()); }
void Builtin_clearparticles() { DeleteParticles(PopIntegerNumber()); }
void Builtin_countparticles() { PushNumber(CountParticles(PopIntegerNumber())); }

// The script gives the list variable first and the group second; the pushed count is the number of
// handles placed in the list.
void Builtin_particles() {
    const int32_t group = PopIntegerNumber();
    VariableRecord* list = PopOutputVariable();
    PushNumber(ListParticles(list, group));
}

// All five values are truncated to integers, including those for double fields, and -1 means leave
// unchanged, so -1 itself cannot be set here. This call writes the start position, not the current
// x and y. For example, (p, -1, 50, -1, -1, 10) sets only startY to 50 and maxCycle to 10.
void Builtin_setparticle() {
    const int32_t maxCycle = PopIntegerNumber();
    const int32_t accY = PopIntegerNumber();
    const int32_t accX = PopIntegerNumber();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    Particle* particle = PopParticle();
    if (!particle) return;
    if (x != -1) particle->startX = x;
    if (y != -1) particle->startY = y;
    if (accX != -1) particle->accX = accX;
    if (accY != -1) particle->accY = accY;
    if (maxCycle != -1) particle->maxCycle = maxCycle;
}

void Builtin_setparticlecollide() { SetField(&Particle::collide); }

// Only sets the dead flag; nothing is freed or unlinked by this call.
void Builtin_delparticle() {
    if (Particle* particle = PopParticle()) particle->dead = 1;
}

// Each getter and setter pair reaches the field through the GetField or SetField overload that
// matches the member's type.
void Builtin_particlex() { GetField(&Particle::x); }
void Builtin_setparticlex() { SetField(&Particle::x); }
void Builtin_particley() { GetField(&Particle::y); }
void Builtin_setparticley() { SetField(&Particle::y); }
void Builtin_particlevelx() { GetField(&Particle::velX); }
void Builtin_setparticlevelx() { SetField(&Particle::velX); }
void Builtin_particlevely() { GetField(&Particle::velY); }
void Builtin_setparticlevely() { SetField(&Particle::velY); }
void Builtin_particleaccx() { GetField(&Particle::accX); }
void Builtin_setparticleaccx() { SetField(&Particle::accX); }
void Builtin_particleaccy() { GetField(&Particle::accY); }
void Builtin_setparticleaccy() { SetField(&Particle::accY); }
void Builtin_particlecycle() { GetField(&Particle::cycle); }
void Builtin_setparticlecycle() { SetField(&Particle::cycle); }
void Builtin_particlemaxcycle() { GetField(&Particle::maxCycle); }
void Builtin_setparticlemaxcycle() { SetField(&Particle::maxCycle); }
void Builtin_particleindex() { GetField(&Particle::index); }
void Builtin_setparticleindex() { SetField(&Particle::index); }
void Builtin_particleloop() { GetField(&Particle::loop); }
void Builtin_setparticleloop() { SetField(&Particle::loop); }
void Builtin_particlealpha() { GetField(&Particle::alpha); }
void Builtin_setparticlealpha() { SetField(&Particle::alpha); }
void Builtin_particleangle() { GetField(&Particle::angle); }
void Builtin_setparticleangle() { SetField(&Particle::angle); }
void Builtin_particlegroup() { GetField(&Particle::group); }
void Builtin_setparticlegroup() { SetField(&Particle::group); }

// The unsigned mask goes through int64 before becoming a number, so a mask with its top bit set
// reads as negative; all bits set reads as -1, which PopOptions turns back into the same mask.
void Builtin_particleoptions() {
    const Particle* particle = PopParticle();
    PushNumber(particle ? static_cast<double>(static_cast<int64_t>(particle->options)) : 0.0);
}
void Builtin_setparticleoptions() {
    const uint64_t options = PopOptions();
    if (Particle* particle = PopParticle()) particle->options = options;
}

void Builtin_particlesprite() {
    const Particle* particle = PopParticle();
    PushAddress(particle ? particle->sprite : nullptr);
}
// The sprite is popped before the particle because the script passes it last. When the pop is
// reported valid, whatever it left in sprite, null included, replaces the particle's sprite; an
// invalid pop changes nothing.
void Builtin_setparticlesprite() {
    Sprite* sprite = nullptr;
    const bool spriteValid = PopSpriteOrNone(sprite);
    Particle* particle = PopParticle();
    if (particle && spriteValid) particle->sprite = sprite;
}

}  // namespace qob
