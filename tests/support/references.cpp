/*
 * Holds one constant table that ties each case's name to its document, its expected text or error,
 * and the way the two texts are compared. Lookups by name search that table and hand out
 * references into it, so a case has one record however it is reached. A caller converts a record's
 * document by its own means, then passes the record and the result on to get two strings that can
 * be compared with ==. The cleaning is done by the same helpers for both strings, so they cannot
 * drift apart.
 */
#include "tests/support/references.h"

#include <algorithm>
#include <stdexcept>

#include "query2aql/aql/convertQuery_test.h"

namespace support {

using namespace query2aql::aql;

// The table is a function-local static: it is built on the first call and lives to the end of the
// program, so spans and references into it stay valid. Rows with Comparison::None store no text.
// The last of them has no error either, which means that its document must convert, to whatever
// text.
std::span<const Reference> References() {
    static const Reference references[] = {
        {"TestEmptyQueryConversion", emptyQueryDocument, emptyQueryText, Comparison::Exact, {}},
        {"TestMultipleEntityTypes", multipleEntityTypesDocument, multipleEntityTypesText, Comparison::BothCleaned, {}},
        {"TestEntityOneAttributeQuery", entityOneAttributeQueryDocument, entityOneAttributeQueryText,
         Comparison::ConvertedCleaned, {}},
        {"TestRelationWithConstraint", relationWithConstraintDocument, relationWithConstraintText,
         Comparison::ConvertedCleaned, {}},
        {"TestModifierCountEntity", modifierCountEntityDocument, modifierCountEntityText, Comparison::ConvertedCleaned,
         {}},
        {"TestModifierCountEntityAttribute", modifierCountEntityAttributeDocument, modifierCountEntityAttributeText,
         Comparison::ConvertedCleaned, {}},
        {"TestModifierCountRelation", modifierCountRelationDocument, modifierCountRelationText,
         Comparison::ConvertedCleaned, {}},
        {"TestModifierCountEntitySwap", modifierCountEntitySwapDocument, modifierCountEntitySwapText,
         Comparison::ConvertedCleaned, {}},
        {"TestModifierCountRelationAttribute", modifierCountRelationAttributeDocument,
         modifierCountRelationAttributeText, Comparison::ConvertedCleaned, {}},
        {"TestRelationWithInOutConstraint", relationWithInOutConstraintDocument, relationWithInOutConstraintText,
         Comparison::ConvertedCleaned, {}},
        {"TestTwoRelations", twoRelationsDocument, twoRelationsText, Comparison::ConvertedCleaned, {}},
        {"TestRelationWithOnlyToNode", relationWithOnlyToNodeDocument, relationWithOnlyToNodeText,
         Comparison::ConvertedCleaned, {}},
        {"TestNoRelationsField", noRelationsFieldDocument, noRelationsFieldText, Comparison::ConvertedCleaned, {}},
        {"TestDoubleWITH", doubleWITHDocument, doubleWITHText, Comparison::WithoutWhitespace, {}},
        {"TestTooManyReturnEntities", tooManyReturnEntitiesDocument, {}, Comparison::None, tooManyReturnEntitiesError},
        {"TestTooManyReturnRelations", tooManyReturnRelationsDocument, {}, Comparison::None,
         tooManyReturnRelationsError},
        {"TestNegativeReturnEntities", negativeReturnEntitiesDocument, {}, Comparison::None,
         negativeReturnEntitiesError},
        {"TestEntityFromLowerThanNegativeOneInRelation", entityFromLowerThanNegativeOneInRelationDocument, {},
         Comparison::None, {}},
    };
    return references;
}

// The name must match in full, and the first match wins. The result is the table's own element,
// not a copy, so its address can be compared with that of an element of References().
const Reference& ReferenceNamed(std::string_view name) {
    const auto references = References();
    const auto found =
        std::find_if(references.begin(), references.end(), [&](const Reference& r) { return r.Name == name; });
    if (found == references.end()) throw std::out_of_range("no built-in case " + std::string(name));
    return *found;
}

// ConvertedCleaned leaves the stored text alone because it is already stored without line feeds
// and tabs. Cleaning keeps blanks: "airports \n\tFILTER" becomes "airports FILTER".
Sides AsTheCaseCompares(const Reference& reference, std::string_view converted) {
    switch (reference.Compared) {
    case Comparison::ConvertedCleaned:
        return {Cleaned(converted), std::string(reference.Text)};
    case Comparison::BothCleaned:
        return {Cleaned(converted), Cleaned(reference.Text)};
    case Comparison::WithoutWhitespace:
        return {WithoutWhitespace(converted), WithoutWhitespace(reference.Text)};
    // Both leave the texts as they are. For None the stored side is empty, so a caller has to skip
    // such a case before comparing.
    case Comparison::None:
    case Comparison::Exact:
        break;
    }
    return {std::string(converted), std::string(reference.Text)};
}

// The blanks before the line feeds count, as this text is compared byte for byte. The header's
// extern declaration gives the constant external linkage, which a const at namespace scope would
// otherwise lack.
const std::string_view entityOneAttributeQueryExactText =
    "LET n0 = (\n"
    "\tFOR x IN airports \n"
    "\tFILTER x.state == \"HI\" \n"
    "\tRETURN x\n"
    ")\n"
    "\n"
    "LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))\n"
    "LET edges = first(RETURN UNION_DISTINCT([],[]))\n"
    "RETURN {\"vertices\":nodes, \"edges\":edges }";

}  // namespace support
