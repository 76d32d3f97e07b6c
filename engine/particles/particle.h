// engine/particles/particle.h
// Particles: light moving copies of a sprite's image with their own motion,
// life in steps, frame, fade and rotation, kept in one process-wide list
// (newest first); their step, drawing, group collisions, events and deletion.
#pragma once

#include <cstdint>

#include "display/rect.h"

namespace qob {

struct Sprite;

// Game pseudo messages of particles: wParam the particle, lParam the other
// particle of a collision (else 0).
constexpr uint32_t kParticleCollisionEvent = 1028;
constexpr uint32_t kParticleDeletionEvent = 1029;
constexpr uint32_t kParticleRunEndEvent = 1030;

// The particle option word: bit n is option n.
namespace particle_option {
constexpr int kWorldPhysics = 0;      // world friction and gravity every step
constexpr int kMarksSprite = 4;       // deletion sets the sprite's deletePending
constexpr int kCollisionEvent = 8;    // a collision raises 1028
constexpr int kDeletionVeto = 12;     // deletion raises 1029 and needs a non-zero answer
constexpr int kRunEndEvent = 16;      // the end of a run raises 1030
constexpr int kTurns = 20;            // angle turns from 360 down to 0 over a run
}  // namespace particle_option

// One particle, a zero-filled low-memory record; programs hold its address.
struct Particle {
    int32_t group;             // the program's group number (0 is a group too)
    double x, y;               // world position of the drawn frame's top-left
    double startX, startY;     // where a looping particle restarts
    double velX, velY;         // per step
    double startVelX, startVelY;
    double accX, accY;         // added to the velocity every step
    int32_t cycle;             // steps lived in the current run
    int32_t maxCycle;          // steps per run
    int32_t index;             // frame of the sprite's image
    int32_t alpha;             // handed to the drawer; -1 opaque
    int32_t loop;              // non-zero: restart at the end of a run
    int32_t startAlpha;        // alpha at cycle 0, scaled by the fade; -1 no fade
    int32_t collide;           // group it collides with; 0 none
    int32_t angle;             // degrees handed to the drawer
    uint64_t options;
    Sprite* sprite;            // image, frame range, animation speed, masks; null: none
    uint8_t dead;              // 1: deleted at the next step
    uint8_t discarded;         // deleted while a walk held the list: gone for
                               // everything, freed once no walk runs
    uint8_t asking;            // its 1029 question is under way: deletions
                               // by group asked meanwhile pass it over
    uint32_t frameTime;        // GetMilliseconds of the last frame change
    Particle* older;
    Particle* newer;
};

[[nodiscard]] inline bool HasParticleOption(const Particle& particle, int option) {
    return (particle.options & (uint64_t{1} << option)) != 0;
}

// The head of the list: the newest particle.
extern Particle* ParticleListHead;

// A zeroed particle of the sprite, stamped now, at the head of the list.
[[nodiscard]] Particle* NewParticle(Sprite* sprite);

// newparticle: a particle with its motion, run and fade set; random starts
// it at a random cycle of its run (the platform's 15-bit generator).
[[nodiscard]] Particle* CreateParticle(int32_t group, Sprite* sprite, double x, double y, double accX, double accY,
                                       double velX, double velY, int32_t maxCycle, int32_t loop, int32_t alpha,
                                       int32_t random, uint64_t options);

// Marks its drawn area dirty, unlinks and frees it (option 4 marks its
// sprite). While a walk over the list runs (a step or a deletion of many,
// whose events may call back here), the particle is only discarded: the
// walk frees it when it gets there, or when the last walk ends.
void DeleteParticle(Particle* particle);

// One step of every particle of the group (0: all): motion, collisions,
// cycle, fade, turn, frame, end of run, deletion; events 1028 to 1030. It
// returns at once when an event shut graphics down or started them again.
void ProcessParticles(int32_t group);

// Draws every particle of the group (0: all) with its sprite, frame, alpha
// and angle, less the world origin.
void RenderParticles(int32_t group);

// Deletes every particle of the group (0: all); a particle with option 12
// only when its 1029 event answers non-zero. Without script calls no event
// runs and every particle of the group goes.
void DeleteParticles(int32_t group, bool scriptCalls = true);

// Graphics shut-down: DeleteParticles (all), then whatever the 1029 answers
// kept is freed too, as nothing would ever step it again.
void ShutdownParticles(bool scriptCalls);

// The sprite goes: every particle of it is deleted without the veto of
// option 12 and, while a walk runs, loses its sprite at once.
void DeleteParticlesOf(Sprite* sprite);

// The number of particles of the group (0: all).
[[nodiscard]] int32_t CountParticles(int32_t group);

// Where the particle is drawn on the screen: its position less the world
// origin, the sprite's extent in size; empty without a sprite.
[[nodiscard]] Rect ParticleDrawnArea(const Particle& particle);

// The handle a program holds, and back. A number that names no live block of
// a particle's size stands for none.
[[nodiscard]] int32_t ParticleHandle(const Particle* particle);
[[nodiscard]] Particle* ParticleFromHandle(int32_t handle);

// Points the step's, the paint pass's and the sprites' calls at particles.
void InstallParticleLinks();

}  // namespace qob
