// Query documents of any size for the benchmarks, and the built-in case
// documents one to a line.
//
//   std::string chain = bench::ChainDocument(100);   // 100 entities, 100 relations
//   std::string wide = bench::WideDocument(1000);    // one entity, 1000 constraints
//   std::string big = bench::DocumentOfSize(10 << 20);
//   std::string line = bench::WarningLine(7);         // a document with warnings
//
// Every document converts without error, but one in twenty of the warning
// lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// k entities in a ring of k relations: relation i goes from entity i to
// entity (i + 1) mod k, with two constraints on its edges, and every entity
// and relation is returned. Each entity has a collection of its own and one
// constraint, so that every traversal has a vertex filter. k >= 1.
[[nodiscard]] std::string ChainDocument(std::size_t k);

// One returned entity with k constraints of every kind the filters know:
// texts, numbers, patterns, dotted attribute paths, names that need quoting.
[[nodiscard]] std::string WideDocument(std::size_t k);

// A chain document of at least `bytes` bytes, and not much more.
[[nodiscard]] std::string DocumentOfSize(std::size_t bytes);

// Document i of a mix that warns as careless writers' documents do: about
// nine warnings a document, of every kind the lint gives (unknown keys, a
// few with a likely meaning, unknown data and match types, int values that
// are no integers, missing and negative limits, impossible depths, relations
// without ends, modifiers beyond the first), over two to four entities and
// one or two relations. One document in twenty is refused (it returns an
// entity that is not there), so that error lines are in the mix too. The
// same i always gives the same document, on one line.
[[nodiscard]] std::string WarningLine(std::size_t i);

// The built-in case documents in the cases' order, each minified onto one
// line (without a line feed), as a JSON Lines input holds them.
[[nodiscard]] std::vector<std::string> CaseLines();

}  // namespace bench
