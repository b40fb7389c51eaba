// Pickling and copying of the module's classes through copyreg (pickling.cpp).
#pragma once

namespace morvane::py {

// Puts the private module of reconstructors into sys.modules and registers the reducer of every
// class with copyreg; the classes must exist. Throws the interpreter's error on failure.
void register_pickling();

}  // namespace morvane::py
