// engine/sprites/sprite_links.h
// What sprites ask of the engine parts built over them: the collision grid,
// the frame masks, the particles and the paths. Each call does nothing until
// its part fills it in (no grid, no masks, no particles, no paths yet).
#pragma once

namespace qob {

struct Sprite;

struct SpriteLinkCalls {
    // Takes the sprite out of every grid cell and empties its gridRange.
    void (*removeFromGrid)(Sprite* sprite);
    // Enters the sprite into the cells its hitRect covers.
    void (*enterInGrid)(Sprite* sprite);
    // Builds frameMasks 0 .. frameCount - 1 (callers free old ones first).
    void (*buildMasks)(Sprite* sprite);
    // Turns collideText into collideHashes.
    void (*parseCollideList)(Sprite* sprite);
    // Deletes every particle bound to the sprite, without the veto of
    // option 12 / event 1029.
    void (*deleteParticlesOf)(Sprite* sprite);
    // Deletes the path record that moves the sprite.
    void (*deletePathOf)(Sprite* sprite);
};

extern SpriteLinkCalls SpriteLinks;

// Back to "nothing built over sprites yet".
void ResetSpriteLinks();

}  // namespace qob
