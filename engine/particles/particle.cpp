// engine/particles/particle.cpp
// The particle list: creation, the step with its collisions and events,
// drawing, deletion one by one and by group, and the rule that keeps a walk
// over the list safe from the deletions its events ask for.
#include "engine/particles/particle.h"

#include <algorithm>

#include "display/canvas.h"
#include "display/key_map.h"
#include "display/transformed_blits.h"
#include "engine/collision/mask_overlap.h"
#include "engine/collision/sprite_masks.h"
#include "engine/events/game_events.h"
#include "engine/loop/game_loop.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/viewport.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/c_library.h"
#include "platform/memory.h"
#include "runtime/values/number_rules.h"

namespace qob {

Particle* ParticleListHead = nullptr;

namespace {

// Walks over the list (a step, a deletion by group) run script events, and
// those may delete any particle, the one being handled and the one the walk
// goes on with included. So while a walk runs, deletions only discard; a walk
// frees a particle itself only when it is the one walk running, and the last
// walk to end frees what is still discarded.
int32_t gWalkDepth = 0;
int32_t gDiscardedCount = 0;

void FreeParticle(Particle* particle) {
    MarkDirtyRect(ParticleDrawnArea(*particle));
    if (particle->older) particle->older->newer = particle->newer;
    if (particle->newer) particle->newer->older = particle->older;
    if (ParticleListHead == particle) ParticleListHead = particle->older;
    if (particle->discarded) --gDiscardedCount;
    if (particle->sprite && HasParticleOption(*particle, particle_option::kMarksSprite))
        MarkSpriteDeleted(particle->sprite);
    platform::FreeBlock(particle);
}

void DiscardParticle(Particle* particle) {
    if (particle->discarded) return;
    particle->discarded = 1;
    ++gDiscardedCount;
}

void FreeDiscarded() {
    for (Particle* particle = ParticleListHead; particle && gDiscardedCount > 0;) {
        Particle* const next = particle->older;
        if (particle->discarded) FreeParticle(particle);
        particle = next;
    }
}

class ParticleWalk {
public:
    ParticleWalk() { ++gWalkDepth; }
    ~ParticleWalk() {
        if (--gWalkDepth == 0 && gDiscardedCount > 0) FreeDiscarded();
    }
    ParticleWalk(const ParticleWalk&) = delete;
    ParticleWalk& operator=(const ParticleWalk&) = delete;
};

// A walk's own deletion of the particle it is handling.
void DisposeParticle(Particle* particle) {
    if (gWalkDepth == 1)
        FreeParticle(particle);
    else
        DiscardParticle(particle);
}

// Milliseconds since a stamp of the 32-bit clock, across its wrap.
int64_t Since(uint32_t now, uint32_t stamp) { return static_cast<int64_t>(static_cast<uint32_t>(now - stamp)); }

int32_t WrappingIncrement(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u); }

// (maxCycle - cycle) / maxCycle; 0 for a run of no steps, which has no fade.
double RunFactor(int32_t maxCycle, int32_t cycle) {
    if (maxCycle <= 0) return 0.0;
    return (static_cast<double>(maxCycle) - static_cast<double>(cycle)) / static_cast<double>(maxCycle);
}

bool InGroup(const Particle& particle, int32_t group) { return group == 0 || particle.group == group; }

// The rectangle a particle collides with: its truncated position and its
// sprite's size.
Rect CollisionRect(const Particle& particle) {
    const int32_t left = TruncateToInt32(particle.x);
    const int32_t top = TruncateToInt32(particle.y);
    return {left, top, HoldToInt32(int64_t{left} + particle.sprite->width),
            HoldToInt32(int64_t{top} + particle.sprite->height)};
}

// Pixel-exact sprites (option 20 on both) must also overlap by their masks.
bool MasksMeet(const Particle& particle, const Rect& mine, const Particle& other, const Rect& theirs) {
    if (!HasOption(*particle.sprite, sprite_option::kPixelExact) ||
        !HasOption(*other.sprite, sprite_option::kPixelExact))
        return true;
    const BitMask* a = SpriteFrameMask(particle.sprite, particle.index);
    const BitMask* b = SpriteFrameMask(other.sprite, other.index);
    if (!a || !b) return false;
    int32_t x = 0, y = 0;
    return BitMaskOverlapPoint(a, b, theirs.left - mine.left, theirs.top - mine.top, &x, &y) != 0;
}

// The first particle of the collide group, from the head, that the particle
// meets; a particle without a sprite meets none.
Particle* FindCollision(const Particle& particle) {
    if (!particle.sprite) return nullptr;
    const Rect mine = CollisionRect(particle);
    for (Particle* other = ParticleListHead; other; other = other->older) {
        if (other == &particle || other->discarded || !other->sprite || other->group != particle.collide) continue;
        const Rect theirs = CollisionRect(*other);
        if (RectsMeet(mine, theirs) && MasksMeet(particle, mine, *other, theirs)) return other;
    }
    return nullptr;
}

void Move(Particle& particle) {
    particle.velX += particle.accX;
    particle.velY += particle.accY;
    if (HasParticleOption(particle, particle_option::kWorldPhysics)) {
        if (WorldFriction != 0) {
            particle.velX -= WorldFriction;
            particle.velY -= WorldFriction;
        }
        if (WorldGravity != 0) particle.velY += WorldGravity;
    }
    particle.x += particle.velX * DeltaFactor;
    particle.y += particle.velY * DeltaFactor;
}

void Age(Particle& particle) {
    particle.cycle = WrappingIncrement(particle.cycle);
    const double factor = RunFactor(particle.maxCycle, particle.cycle);
    if (particle.startAlpha != -1) particle.alpha = TruncateToInt32(factor * particle.startAlpha);
    if (HasParticleOption(particle, particle_option::kTurns)) particle.angle = TruncateToInt32(factor * 360.0);
}

void Animate(Particle& particle, uint32_t now) {
    const Sprite* sprite = particle.sprite;
    if (!sprite || Since(now, particle.frameTime) < sprite->animSpeed) return;
    particle.frameTime = now;
    particle.index = WrappingIncrement(particle.index);
    if (particle.index > sprite->lastFrame) particle.index = sprite->firstFrame;
}

void EndRun(Particle& particle, uint32_t now) {
    if (!particle.loop) {
        particle.dead = 1;
        return;
    }
    particle.cycle = 0;
    particle.index = particle.sprite ? particle.sprite->firstFrame : 0;
    particle.x = particle.startX;
    particle.y = particle.startY;
    particle.velX = particle.startVelX;
    particle.velY = particle.startVelY;
    if (particle.startAlpha != 0) particle.alpha = particle.startAlpha;
    particle.frameTime = now;
}

// Event 1029: the game procedure (an answer of 1 when there is none), then
// the event table. False when graphics moved under it. It runs inside a walk
// only, so the particle outlives the question.
bool AskDeletion(Particle* particle, bool& granted) {
    if (!GameProcedure) EventResult = 1;
    particle->asking = 1;
    const bool goOn = DeliverGameStages(kParticleDeletionEvent, ParticleHandle(particle), 0);
    particle->asking = 0;
    if (!goOn) return false;
    granted = EventResult != 0;
    return true;
}

// Step 9 for a particle whose run or life ended: deleted now, or after a
// 1029 answer; kept (still dead) on a refusal.
bool SettleDead(Particle* particle) {
    if (!HasParticleOption(*particle, particle_option::kDeletionVeto)) {
        DisposeParticle(particle);
        return true;
    }
    bool granted = false;
    if (!AskDeletion(particle, granted)) return false;
    if (granted || particle->discarded) DisposeParticle(particle);
    return true;
}

// One particle's step; false when an event shut graphics down or started
// them again, and the walk must stop touching anything.
bool StepParticle(Particle* particle, int32_t group, uint32_t now) {
    MarkDirtyRect(ParticleDrawnArea(*particle));
    if (particle->dead || particle->discarded) {
        DisposeParticle(particle);
        return true;
    }
    if (!InGroup(*particle, group)) return true;
    Move(*particle);
    if (particle->collide != 0) {
        Particle* other = FindCollision(*particle);
        if (other && HasParticleOption(*particle, particle_option::kCollisionEvent)) {
            if (!DeliverGameStages(kParticleCollisionEvent, ParticleHandle(particle), ParticleHandle(other)))
                return false;
            if (particle->discarded) {
                DisposeParticle(particle);
                return true;
            }
        }
    }
    Age(*particle);
    if (particle->cycle < particle->maxCycle) {
        Animate(*particle, now);
    } else {
        if (HasParticleOption(*particle, particle_option::kRunEndEvent)) {
            if (!DeliverGameStages(kParticleRunEndEvent, ParticleHandle(particle), 0)) return false;
            if (particle->discarded) {
                DisposeParticle(particle);
                return true;
            }
        }
        EndRun(*particle, now);
    }
    if (!particle->dead) {
        MarkDirtyRect(ParticleDrawnArea(*particle));
        return true;
    }
    return SettleDead(particle);
}

// A particle shown as its sprite's plain frame (no effect of the sprite's
// and neither alpha nor turn of its own) is copied as the passes copy such
// sprites; any other goes through the full sprite drawer.
void DrawParticle(const Particle& particle, int32_t x, int32_t y) {
    Sprite* sprite = particle.sprite;
    const int32_t index = particle.index;
    const bool plain = !sprite->needsFullDraw && AmbientLight == 0 && !HasOption(*sprite, sprite_option::kParentClip) &&
                       particle.alpha == -1 && particle.angle == 0;
    if (!plain || !sprite->image) {
        DrawSprite(sprite, nullptr, x, y, index, particle.alpha, 0, 0, particle.angle);
        return;
    }
    if (index >= sprite->frameCount) return;
    const Rect* frame = SpriteFrameRect(*sprite, index);
    if (!frame) return;
    if (sprite->alphaSurface)
        (void)CanvasBlitMasked(GameCanvas, x, y, sprite->image, sprite->alphaSurface, frame);
    else
        (void)CanvasBlit(GameCanvas, x, y, sprite->image, frame);
}

void MoveAllParticles() { ProcessParticles(0); }
void DrawAllParticles() {
    if (ParticleListHead) RenderParticles(0);
}

}  // namespace

Particle* NewParticle(Sprite* sprite) {
    auto* particle = static_cast<Particle*>(platform::AllocateZeroedBlock(sizeof(Particle)));
    if (!particle) return nullptr;
    particle->sprite = sprite;
    particle->frameTime = GetMilliseconds();
    particle->older = ParticleListHead;
    if (ParticleListHead) ParticleListHead->newer = particle;
    ParticleListHead = particle;
    return particle;
}

Particle* CreateParticle(int32_t group, Sprite* sprite, double x, double y, double accX, double accY, double velX,
                         double velY, int32_t maxCycle, int32_t loop, int32_t alpha, int32_t random,
                         uint64_t options) {
    Particle* particle = NewParticle(sprite);
    if (!particle) return nullptr;
    particle->group = group;
    particle->x = particle->startX = TruncateToInt32(x);
    particle->y = particle->startY = TruncateToInt32(y);
    particle->velX = particle->startVelX = velX;
    particle->velY = particle->startVelY = velY;
    particle->accX = accX;
    particle->accY = accY;
    particle->maxCycle = maxCycle;
    particle->loop = loop;
    particle->startAlpha = alpha;
    if (random != 0)
        particle->cycle = TruncateToInt32(platform::NextRandom() * (1.0 / 32768.0) * maxCycle);
    particle->alpha = alpha != -1 ? TruncateToInt32(RunFactor(maxCycle, particle->cycle) * alpha) : -1;
    particle->options = options;
    return particle;
}

void DeleteParticle(Particle* particle) {
    if (!particle) return;
    if (gWalkDepth > 0)
        DiscardParticle(particle);
    else
        FreeParticle(particle);
}

void ProcessParticles(int32_t group) {
    if (!ParticleListHead) return;
    const uint32_t now = GetMilliseconds();
    const ParticleWalk walk;
    // The next particle is read before the current one is handled; no event
    // can free it, only discard it.
    for (Particle* particle = ParticleListHead; particle;) {
        Particle* const next = particle->older;
        if (!StepParticle(particle, group, now)) return;
        particle = next;
    }
}

void RenderParticles(int32_t group) {
    if (!GameCanvas) return;
    const int32_t originX = TruncateToInt32(WorldOriginX);
    const int32_t originY = TruncateToInt32(WorldOriginY);
    for (const Particle* particle = ParticleListHead; particle; particle = particle->older) {
        if (particle->discarded || !particle->sprite || !InGroup(*particle, group)) continue;
        const int32_t x = HoldToInt32(int64_t{TruncateToInt32(particle->x)} - originX);
        const int32_t y = HoldToInt32(int64_t{TruncateToInt32(particle->y)} - originY);
        DrawParticle(*particle, x, y);
    }
}

void DeleteParticles(int32_t group, bool scriptCalls) {
    const ParticleWalk walk;
    for (Particle* particle = ParticleListHead; particle;) {
        Particle* const next = particle->older;
        if (!particle->discarded && !particle->asking && InGroup(*particle, group)) {
            bool granted = true;
            if (scriptCalls && HasParticleOption(*particle, particle_option::kDeletionVeto) &&
                !AskDeletion(particle, granted))
                return;
            if (granted || particle->discarded) DisposeParticle(particle);
        }
        particle = next;
    }
}

void ShutdownParticles(bool scriptCalls) {
    DeleteParticles(0, scriptCalls);
    for (Particle* particle = ParticleListHead; particle;) {
        Particle* const next = particle->older;
        DeleteParticle(particle);
        particle = next;
    }
}

void DeleteParticlesOf(Sprite* sprite) {
    if (!sprite) return;
    for (Particle* particle = ParticleListHead; particle;) {
        Particle* const next = particle->older;
        if (particle->sprite == sprite) {
            // Discarded or freed, it must not reach the sprite again.
            particle->sprite = nullptr;
            DeleteParticle(particle);
        }
        particle = next;
    }
}

int32_t CountParticles(int32_t group) {
    int32_t count = 0;
    for (const Particle* particle = ParticleListHead; particle; particle = particle->older)
        if (!particle->discarded && InGroup(*particle, group)) ++count;
    return count;
}

Rect ParticleDrawnArea(const Particle& particle) {
    if (!particle.sprite) return {0, 0, 0, 0};
    const int64_t left = int64_t{TruncateToInt32(particle.x)} - TruncateToInt32(WorldOriginX);
    const int64_t top = int64_t{TruncateToInt32(particle.y)} - TruncateToInt32(WorldOriginY);
    return {HoldToInt32(left), HoldToInt32(top), HoldToInt32(left + particle.sprite->extentW),
            HoldToInt32(top + particle.sprite->extentH)};
}

int32_t ParticleHandle(const Particle* particle) {
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(particle)));
}

Particle* ParticleFromHandle(int32_t handle) {
    auto* particle = reinterpret_cast<Particle*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    return platform::GetBlockSize(particle) == sizeof(Particle) ? particle : nullptr;
}

void InstallParticleLinks() {
    ProcessStepLinks.moveParticles = MoveAllParticles;
    PaintPassLinks.drawParticles = DrawAllParticles;
    SpriteLinks.deleteParticlesOf = DeleteParticlesOf;
}

}  // namespace qob
