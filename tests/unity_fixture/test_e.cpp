// Uses COUNT as a name of its own: the macro of test_b.cpp must not reach it.
#include <string>

namespace fixture_space {
int COUNT() { return 5; }
}  // namespace fixture_space
int ValueE() { return fixture_space::COUNT(); }
