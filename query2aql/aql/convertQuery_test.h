// The built-in conversion cases, the documents they convert and the texts
// and errors they expect.
#pragma once

#include <string>
#include <string_view>

#include "testkit/testing.h"

namespace query2aql::aql {

// The built-in query documents, laid out as people write them.
extern const std::string_view emptyQueryDocument;
extern const std::string_view multipleEntityTypesDocument;
extern const std::string_view entityOneAttributeQueryDocument;
extern const std::string_view relationWithConstraintDocument;
extern const std::string_view modifierCountEntityDocument;
extern const std::string_view modifierCountEntityAttributeDocument;
extern const std::string_view modifierCountRelationDocument;
extern const std::string_view modifierCountEntitySwapDocument;
extern const std::string_view modifierCountRelationAttributeDocument;
extern const std::string_view relationWithInOutConstraintDocument;
extern const std::string_view twoRelationsDocument;
extern const std::string_view relationWithOnlyToNodeDocument;
extern const std::string_view noRelationsFieldDocument;
extern const std::string_view doubleWITHDocument;
extern const std::string_view tooManyReturnEntitiesDocument;
extern const std::string_view tooManyReturnRelationsDocument;
extern const std::string_view negativeReturnEntitiesDocument;
extern const std::string_view entityFromLowerThanNegativeOneInRelationDocument;

// The texts the cases compare the conversions with, as each case stores
// them, and the errors the refusing cases expect. Most cases compare their
// text with the conversion Cleaned; TestEmptyQueryConversion compares byte
// for byte, TestMultipleEntityTypes cleans both sides, and TestDoubleWITH
// compares both WithoutWhitespace.
extern const std::string_view emptyQueryText;
extern const std::string_view multipleEntityTypesText;
extern const std::string_view entityOneAttributeQueryText;
extern const std::string_view relationWithConstraintText;
extern const std::string_view modifierCountEntityText;
extern const std::string_view modifierCountEntityAttributeText;
extern const std::string_view modifierCountRelationText;
extern const std::string_view modifierCountEntitySwapText;
extern const std::string_view modifierCountRelationAttributeText;
extern const std::string_view relationWithInOutConstraintText;
extern const std::string_view twoRelationsText;
extern const std::string_view relationWithOnlyToNodeText;
extern const std::string_view noRelationsFieldText;
extern const std::string_view doubleWITHText;
extern const std::string_view tooManyReturnEntitiesError;
extern const std::string_view tooManyReturnRelationsError;
extern const std::string_view negativeReturnEntitiesError;

// The text with every line feed and then every tab removed; blanks and
// carriage returns stay.
[[nodiscard]] std::string Cleaned(std::string_view text);

// The text with every blank, tab and line feed removed.
[[nodiscard]] std::string WithoutWhitespace(std::string_view text);

void TestEmptyQueryConversion(testkit::T& t);
void TestMultipleEntityTypes(testkit::T& t);
void TestEntityOneAttributeQuery(testkit::T& t);
void TestRelationWithConstraint(testkit::T& t);
void TestModifierCountEntity(testkit::T& t);
void TestModifierCountEntityAttribute(testkit::T& t);
void TestModifierCountRelation(testkit::T& t);
void TestModifierCountEntitySwap(testkit::T& t);
void TestModifierCountRelationAttribute(testkit::T& t);
void TestRelationWithInOutConstraint(testkit::T& t);
void TestTwoRelations(testkit::T& t);
void TestRelationWithOnlyToNode(testkit::T& t);
void TestNoRelationsField(testkit::T& t);
void TestDoubleWITH(testkit::T& t);
void TestTooManyReturnEntities(testkit::T& t);
void TestTooManyReturnRelations(testkit::T& t);
void TestNegativeReturnEntities(testkit::T& t);
void TestEntityFromLowerThanNegativeOneInRelation(testkit::T& t);

}  // namespace query2aql::aql
