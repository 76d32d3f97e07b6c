// engine/builtins/path_builtins.h
// The path-finding built-ins: sprites sent walking to a target, the walks
// listed, re-aimed, deleted and drawn.
#pragma once

namespace qob {

void Builtin_newpath();      // sprite, target x, target y, step, options -> path handle (0: none)
void Builtin_setpath();      // path, target x, target y, step, options
void Builtin_delpath();      // path
void Builtin_clearpaths();
void Builtin_paths();        // list variable -> number of walks
void Builtin_renderpaths();

}  // namespace qob
