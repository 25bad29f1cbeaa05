/*
 * ValueB returns 3, the size of the vector that its unnamed-namespace Run builds from COUNT.
 */
#include <vector>
#include "shared.h"

#define COUNT 3
namespace {
std::vector<int> Run() { return std::vector<int>(COUNT, Helper()); }
}  // namespace
int ValueB() { return int(Run().size()); }
