// Stands for another JSON library of the consumer's, one that names its value
// type `json` at namespace scope, as many code bases do.
#pragma once

namespace neighbour {
struct value {};
}  // namespace neighbour

using json = neighbour::value;
