// engine/builtins/particle_builtins.h
// The particle built-ins: creation, the step, drawing, clearing, counting,
// listing, and a getter and a setter for each field.
#pragma once

namespace qob {

void Builtin_newparticle();        // group, sprite, x, y, accx, accy, velx, vely, maxcycle, loop, alpha, random, options
void Builtin_processparticles();   // group
void Builtin_renderparticles();    // group
void Builtin_clearparticles();     // group
void Builtin_countparticles();     // group -> count
void Builtin_particles();          // list variable, group -> count
void Builtin_setparticle();        // particle, x, y, accx, accy, maxcycle (-1: unchanged)
void Builtin_setparticlecollide(); // particle, group
void Builtin_delparticle();        // particle

// Getters take the particle and answer the field; setters take the particle
// and the value.
void Builtin_particlex();
void Builtin_setparticlex();
void Builtin_particley();
void Builtin_setparticley();
void Builtin_particlevelx();
void Builtin_setparticlevelx();
void Builtin_particlevely();
void Builtin_setparticlevely();
void Builtin_particleaccx();
void Builtin_setparticleaccx();
void Builtin_particleaccy();
void Builtin_setparticleaccy();
void Builtin_particlecycle();
void Builtin_setparticlecycle();
void Builtin_particlemaxcycle();
void Builtin_setparticlemaxcycle();
void Builtin_particleindex();
void Builtin_setparticleindex();
void Builtin_particleloop();
void Builtin_setparticleloop();
void Builtin_particlealpha();
void Builtin_setparticlealpha();
void Builtin_particleangle();
void Builtin_setparticleangle();
void Builtin_particleoptions();
void Builtin_setparticleoptions();
void Builtin_particlesprite();
void Builtin_setparticlesprite();
// The group's pair exists for completeness; no name is registered for it.
void Builtin_particlegroup();
void Builtin_setparticlegroup();

}  // namespace qob
