// engine/sprites/sprite_links.cpp
// The calls sprites make into the grid, masks, particles and paths.
#include "engine/sprites/sprite_links.h"

namespace qob {
namespace {
void Nothing(Sprite*) {}
}  // namespace

SpriteLinkCalls SpriteLinks = {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};

void ResetSpriteLinks() { SpriteLinks = {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing}; }

}  // namespace qob
