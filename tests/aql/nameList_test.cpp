// The list of names: each name once, in the order of its first entry, with
// the value its first entry made; the same whether the list is searched in
// order or through its table, and whichever room it is in.
#include "query2aql/aql/detail/nameList.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace query2aql::aql::detail {
namespace {

// Names that a careless comparison or hash would take for one another: the
// same first and last bytes, the same length, one a prefix of another, the
// empty name, long names that differ in one middle byte.
std::vector<std::string> ConfusableNames(std::size_t count) {
    std::vector<std::string> names = {"airports", "airporTs", "airport", "airports_", "", "a", "b",
                                      std::string(40, 'x'), std::string(20, 'x') + "y" + std::string(19, 'x')};
    for (std::size_t i = 0; names.size() < count; ++i) names.push_back("c" + std::to_string(i));
    names.resize(count);
    return names;
}

// Inserts every name twice, the second time in reverse order, and checks
// what each insertion tells and what the list holds after.
template <class List>
void ExpectEachNameOnce(List& list, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool inserted = false;
        list.insert(names[i], inserted).value = static_cast<int>(i);
        EXPECT_TRUE(inserted) << names[i];
    }
    for (std::size_t i = names.size(); i-- > 0;) {
        bool inserted = true;
        EXPECT_EQ(list.insert(names[i], inserted).value, static_cast<int>(i)) << names[i];
        EXPECT_FALSE(inserted) << names[i];
    }
    ASSERT_EQ(list.entries().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(list.entries()[i].name(), names[i]);
        EXPECT_EQ(list.entries()[i].value, static_cast<int>(i));
    }
}

// Few names are searched in order, more through the table; beyond the
// list's own room they go on the heap.
constexpr std::size_t counts[] = {0, 1, 3, 8, 9, 16, 17, 200};

TEST(NameList, HoldsEachNameOnceInTheOrderOfItsFirstEntry) {
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        NameList<int> list(count);
        ExpectEachNameOnce(list, ConfusableNames(count));
    }
}

TEST(NameList, HoldsEachNameOnceInItsCallersRoom) {
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        const std::size_t room = NameList<int>::roomFor(count);
        // Exactly the room promised, so that the address checker sees any use beyond it.
        const auto bytes = std::make_unique<std::byte[]>(room);
        NameList<int> list(bytes.get(), count);
        ExpectEachNameOnce(list, ConfusableNames(count));
    }
}

TEST(NameList, StopsWhenGivenMoreNamesThanPromised) {
    const auto insertOneTooMany = [](std::size_t count) {
        NameList<int> list(count);
        for (const std::string& name : ConfusableNames(count + 1)) list.insert(name);
    };
    EXPECT_DEATH(insertOneTooMany(2), "");
    EXPECT_DEATH(insertOneTooMany(12), "");
}

}  // namespace
}  // namespace query2aql::aql::detail
