// The built-in conversion cases. Each converts a stored query document and
// compares the text with a stored AQL text, or checks the converter's verdict
// on a record whose indices point nowhere. Every run makes its own converter,
// copies its document into a new buffer and decodes it into a zeroed record;
// the reader's verdict is not looked at, so a document that did not decode
// converts like an empty query.
#include "query2aql/aql/convertQuery_test.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query2aql/aql/queryConverter.h"
#include "query2aql/entity/queryStruct.h"
#include "query2aql/errors/error.h"
#include "query2aql/json/unmarshal.h"
#include "testkit/assert.h"

namespace query2aql::aql {

// The query documents, laid out as people write them.
const std::string_view emptyQueryDocument = R"json({
	"return": {
		"entities": [],
		"relations": []
	},
	"entities": [],
	"relations": [],
	"limit": 5000
})json";

// Two different collections joined by one relation from entity 0 to entity 1. The text constraint
// sits on the start entity and the number constraint on the end entity, so the case covers both
// places a filter can land and both ways a value is written: "GL" gets quotes in the AQL, 6 does
// not.
const std::string_view multipleEntityTypesDocument = R"json({
	"databaseName": "test",
	"return": {
		"entities": [0, 1],
		"relations": [0]
	},
	"entities": [
		{
			"type": "kamerleden",
			"constraints": [
				{
					"attribute": "partij",
					"value": "GL",
					"dataType": "text",
					"matchType": "exact"
				}
			]
		},
		{
			"type": "partijen",
			"constraints": [
				{
					"attribute": "zetels",
					"value": "6",
					"dataType": "number",
					"matchType": "GT"
				}
			]
		}
	],
	"relations": [
		{
			"type": "lid_van",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": 0,
			"entityTo": 1,
			"constraints": []
		}
	],
	"limit": 5000,
	"modifiers": []
})json";

// The smallest case with a filter: one entity, empty relation lists and no modifiers key. The
// one-attribute benchmark converts this document too, so an edit here changes what is measured as
// well as what is tested.
const std::string_view entityOneAttributeQueryDocument = R"json({
	"return": {
		"entities": [0],
		"relations": []
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [],
	"limit": 5000
})json";

// The relation starts at entity 0, and its entityTo of -1 means that no entity describes the far
// end. The expected text therefore filters only the start set and the edges, and puts no condition
// on the vertex reached.
const std::string_view relationWithConstraintDocument = R"json({
	"return": {
		"entities": [0],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": 0,
			"entityTo": -1,
			"constraints": [
				{
					"attribute": "Day",
					"value": "15",
					"dataType": "int",
					"matchType": "EQ"
				}
			]
		}
	],
	"limit": 5000
})json";

// With an attributeIndex of -1 the modifier applies to the entity itself and not to one of its
// attributes. The expected text then counts the set n0 as a whole.
const std::string_view modifierCountEntityDocument = R"json({
	"return": {
		"entities": [0],
		"relations": []
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [],
	"limit": 5000,
	"modifiers": [
		{
			"type": "COUNT",
			"selectedType": "entity",
			"id": 0,
			"attributeIndex": -1
		}
	]
})json";

// Despite the name, the modifier is SUM. Its attributeIndex of 0 is a position in the entity's
// constraint list: constraint 0 is on state, so the aggregate is expected over n0[*].state.
const std::string_view modifierCountEntityAttributeDocument = R"json({
	"return": {
		"entities": [0],
		"relations": []
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [],
	"limit": 5000,
	"modifiers": [
		{
			"type": "SUM",
			"selectedType": "entity",
			"id": 0,
			"attributeIndex": 0
		}
	]
})json";

// The same query as relationWithConstraintDocument plus a COUNT on relation 0. Comparing the two
// expected texts shows what a modifier alters: the closing RETURN is replaced, and LIMIT 5000
// disappears from the traversal.
const std::string_view modifierCountRelationDocument = R"json({
	"return": {
		"entities": [0],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": 0,
			"entityTo": -1,
			"constraints": [
				{
					"attribute": "Day",
					"value": "15",
					"dataType": "int",
					"matchType": "EQ"
				}
			]
		}
	],
	"limit": 5000,
	"modifiers": [
		{
			"type": "COUNT",
			"selectedType": "relation",
			"id": 0,
			"attributeIndex": -1
		}
	]
})json";

// The entity list runs against the direction of the relation: entity 1 is the start and entity 0
// the end. A converter that took list order for direction would start from partijen and fail the
// case. The modifier selects entity 1, the start vertex.
const std::string_view modifierCountEntitySwapDocument = R"json({
	"databaseName": "TweedeKamer",
	"return": {
		"entities": [0, 1],
		"relations": [0]
	},
	"entities": [
		{
			"type": "partijen",
			"constraints": []
		},
		{
			"type": "kamerleden",
			"constraints": []
		}
	],
	"relations": [
		{
			"type": "lid_van",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": 1,
			"entityTo": 0,
			"constraints": []
		}
	],
	"limit": 5000,
	"modifiers": [
		{
			"type": "COUNT",
			"selectedType": "entity",
			"selectedTypeId": 1,
			"attributeIndex": -1
		}
	]
})json";

// AVG on relation 0 with an attributeIndex of 0, which picks that relation's first constraint,
// Day. It is the relation counterpart of the SUM case on an entity attribute.
const std::string_view modifierCountRelationAttributeDocument = R"json({
	"return": {
		"entities": [0],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": 0,
			"entityTo": -1,
			"constraints": [
				{
					"attribute": "Day",
					"value": "15",
					"dataType": "int",
					"matchType": "EQ"
				}
			]
		}
	],
	"limit": 5000,
	"modifiers": [
		{
			"type": "AVG",
			"selectedType": "relation",
			"id": 0,
			"attributeIndex": 0
		}
	]
})json";

// Both ends of the relation carry a constraint, and the start is entity 1. The depth runs from 1
// to 3, so a path may hold several edges and the Day constraint has to hold for each of them.
const std::string_view relationWithInOutConstraintDocument = R"json({
	"return": {
		"entities": [0, 1],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		},
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 3
			},
			"entityFrom": 1,
			"entityTo": 0,
			"constraints": [
				{
					"attribute": "Day",
					"value": "15",
					"dataType": "int",
					"matchType": "EQ"
				}
			]
		}
	],
	"limit": 5000
})json";

// Two relations that share no entity: relation 0 goes from entity 2 to entity 1, relation 1 from
// entity 0 to an open end. Start indices 2 and 0 show that the sets are named by entity index, not
// by order of output. The two-relation benchmark converts this document as well.
const std::string_view twoRelationsDocument = R"json({
	"return": {
		"entities": [0, 1, 2],
		"relations": [0, 1]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "New York",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		},
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		},
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "state",
					"value": "HI",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 3
			},
			"entityFrom": 2,
			"entityTo": 1,
			"constraints": [
				{
					"attribute": "Day",
					"value": "15",
					"dataType": "int",
					"matchType": "EQ"
				}
			]
		},
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": 0,
			"entityTo": -1,
			"constraints": []
		}
	],
	"limit": 5000
})json";

// The mirror of an open end: entityFrom is -1 and only entityTo is given. The traversal has to
// start from the known entity 0 and walk the edges backwards, which the expected text shows as
// INBOUND.
const std::string_view relationWithOnlyToNodeDocument = R"json({
	"return": {
		"entities": [0],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": -1,
			"entityTo": 0,
			"constraints": []
		}
	],
	"limit": 5000
})json";

// The relations key is absent both at the top level and under return. The case requires this to
// convert just as empty lists do, without an error.
const std::string_view noRelationsFieldDocument = R"json({
	"return": {
		"entities": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"limit": 5000
})json";

// Two separate relations whose start entities, 0 and 2, are of the same type, while the end
// entities 1 and 3 differ. Both end collections must appear in a single WITH clause, and the two
// kamerleden sets must stay apart as n0 and n2.
const std::string_view doubleWITHDocument = R"json({
    "databaseName": "test",
    "return": {
        "entities": [0, 1, 2, 3],
        "relations": [0, 1]
    },
    "entities": [
        {
            "type": "kamerleden",
            "constraints": []
        },
        {
            "type": "partijen",
            "constraints": []
        },
        {
            "type": "kamerleden",
            "constraints": []
        },
        {
            "type": "commissies",
            "constraints": []
        }
    ],
    "relations": [
        {
            "type": "lid_van",
            "depth": {
                "min": 1,
                "max": 1
            },
            "entityFrom": 0,
            "entityTo": 1,
            "constraints": []
        },
        {
            "type": "onderdeel_van",
            "depth": {
                "min": 1,
                "max": 1
            },
            "entityFrom": 2,
            "entityTo": 3,
            "constraints": []
        }
    ],
    "limit": 5000,
    "modifiers": []
})json";

// One entity is defined, so index 0 is the only valid one, and 1 and 2 in the return list point
// past the end. The relation list is valid, which leaves the entity indices as the sole ground for
// refusal.
const std::string_view tooManyReturnEntitiesDocument = R"json({
	"return": {
		"entities": [0, 1, 2],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": -1,
			"entityTo": 0,
			"constraints": []
		}
	],
	"limit": 5000
})json";

// The counterpart for relations: only relation 0 exists, while the return list also asks for 1 and
// 2. The entity index is valid here, so the error must come from the relation check.
const std::string_view tooManyReturnRelationsDocument = R"json({
	"return": {
		"entities": [0],
		"relations": [0, 1, 2]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": -1,
			"entityTo": 0,
			"constraints": []
		}
	],
	"limit": 5000
})json";

// Both return lists are bad: entity -1, and relations 1 and 2 with only one defined. Since the
// entity error is expected, the case also fixes the order of the checks, entities before
// relations. It shows too that -1, accepted as an open end in a relation, is refused in the return
// list.
const std::string_view negativeReturnEntitiesDocument = R"json({
	"return": {
		"entities": [0, -1],
		"relations": [0, 1, 2]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": -1,
			"entityTo": 0,
			"constraints": []
		}
	],
	"limit": 5000
})json";

// An entityFrom of -4 lies below the usual open-end mark of -1. The document is otherwise valid,
// so the case turns on that one index, and the converter is expected to accept it.
const std::string_view entityFromLowerThanNegativeOneInRelationDocument = R"json({
	"return": {
		"entities": [0],
		"relations": [0]
	},
	"entities": [
		{
			"type": "airports",
			"constraints": [
				{
					"attribute": "city",
					"value": "San Francisco",
					"dataType": "string",
					"matchType": "exact"
				}
			]
		}
	],
	"relations": [
		{
			"type": "flights",
			"depth": {
				"min": 1,
				"max": 1
			},
			"entityFrom": -4,
			"entityTo": 0,
			"constraints": []
		}
	],
	"limit": 5000
})json";

// The texts and errors the cases expect.
const std::string_view emptyQueryText = "\nLET nodes = first(RETURN UNION_DISTINCT([],[]))\nLET edges = first(RETURN UNION_DISTINCT([],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }";  // 138 bytes
// Stored with its line feeds and tabs, unlike most of the texts below, so its test has to clean
// both sides. WITH names partijen, which is reached only through the traversal; kamerleden is read
// directly by a FOR loop and is not listed. The start entity's constraint becomes a filter inside
// n0, the end entity's a filter on v.
const std::string_view multipleEntityTypesText = "WITH partijen\nLET n0 = (\n\tFOR x IN kamerleden \n\tFILTER x.partij == \"GL\" \n\tRETURN x\n)\nLET r0 = (\n\tFOR x IN n0 \n\tFOR v, e, p IN 1..1 OUTBOUND x lid_van \n\tOPTIONS { uniqueEdges: \"path\" }\n\tFILTER v.zetels > 6 \n\tLIMIT 5000 \nRETURN DISTINCT p )\n\nLET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))\nLET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))\nRETURN {\"vertices\":nodes, \"edges\":edges }";  // 426 bytes
// Line feeds and tabs are already taken out, which is why words such as "x)LET" touch. The
// subquery after first( yields a one-element array, and first() unwraps it. Without relations n0
// itself feeds the nodes, the edges come from two empty arrays, and the document's limit of 5000
// appears nowhere.
const std::string_view entityOneAttributeQueryText = "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))LET edges = first(RETURN UNION_DISTINCT([],[]))RETURN {\"vertices\":nodes, \"edges\":edges }";  // 198 bytes
// With a relation present the nodes come from the path vertices in r0 and no longer from n0. ALL
// == demands that each edge of a path match, and the document's limit is applied inside the
// traversal, after the filters.
const std::string_view relationWithConstraintText = "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER p.edges[*].Day ALL == 15 LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }";  // 398 bytes
// A modifier replaces the whole closing part: no nodes, edges or vertices object, just one
// aggregate. COUNT is written as LENGTH, and the blank before the parenthesis counts in the
// comparison.
const std::string_view modifierCountEntityText = "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)RETURN LENGTH (n0)";  // 78 bytes
// SUM keeps its own name, where COUNT turns into LENGTH. The test compares only this text and runs
// no query, so it does not matter that state holds strings.
const std::string_view modifierCountEntityAttributeText = "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)RETURN SUM (n0[*].state)";  // 84 bytes
// One edge can lie on several paths, so unique() is applied before LENGTH and each edge counts
// once. The traversal has no LIMIT, which would otherwise cap the paths that are counted.
const std::string_view modifierCountRelationText = "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER p.edges[*].Day ALL == 15 RETURN DISTINCT p )RETURN LENGTH (unique(r0[*].edges[**]))";  // 242 bytes
// Entity 1 is the start of relation 0, so its vertices are found at position 0 of each path. The
// count runs over r0 and not n1, so only vertices that have a matching path are counted, each of
// them once. Entity 0 gets no set of its own and shows up only in WITH.
const std::string_view modifierCountEntitySwapText = "WITH partijenLET n1 = (FOR x IN kamerleden RETURN x)LET r0 = (FOR x IN n1 FOR v, e, p IN 1..1 OUTBOUND x lid_van OPTIONS { uniqueEdges: \"path\" }RETURN DISTINCT p )RETURN LENGTH (unique(r0[*].vertices[0]))";  // 204 bytes
// Unlike the COUNT on a relation, there is no unique() here: the Day value is taken for each edge
// of each path, so an edge lying on two paths weighs twice in the average.
const std::string_view modifierCountRelationAttributeText = "LET n0 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER p.edges[*].Day ALL == 15 RETURN DISTINCT p )RETURN AVG (r0[*].edges[**].Day)";  // 235 bytes
// Only the start entity gets a set, n1; entity 0 appears solely as the filter on v, which is
// written before the filter on the edges. With depth 1..3, a two-edge path with Day values 15 and
// 15 passes, while one with 15 and 16 is dropped.
const std::string_view relationWithInOutConstraintText = "LET n1 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n1 FOR v, e, p IN 1..3 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER v.city == \"San Francisco\" FILTER p.edges[*].Day ALL == 15 LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }";  // 431 bytes
// The order is part of what is checked: each relation follows the set it starts from, giving n2,
// r0, n0, r1. The closing lines then merge the vertices and edges of both relations. Relation 1
// has no constraints and an open end, so LIMIT comes straight after OPTIONS.
const std::string_view twoRelationsText = "LET n2 = (FOR x IN airports FILTER x.state == \"HI\" RETURN x)LET r0 = (FOR x IN n2 FOR v, e, p IN 1..3 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }FILTER v.city == \"San Francisco\" FILTER p.edges[*].Day ALL == 15 LIMIT 5000 RETURN DISTINCT p )LET n0 = (FOR x IN airports FILTER x.city == \"New York\" RETURN x)LET r1 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x flights OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), flatten(r1[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), flatten(r1[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }";  // 667 bytes
// Differs from an open-ended OUTBOUND traversal only in the direction word: the known entity is
// still the start set n0, and INBOUND makes the walk follow edges that point at it.
const std::string_view relationWithOnlyToNodeText = "LET n0 = (FOR x IN airports FILTER x.city == \"San Francisco\" RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 INBOUND x flights OPTIONS { uniqueEdges: \"path\" }LIMIT 5000 RETURN DISTINCT p )LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), [],[]))LET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), [],[]))RETURN {\"vertices\":nodes, \"edges\":edges }";  // 375 bytes
// The same shape as the one-attribute text, with n0 among the nodes and two empty arrays for the
// edges, so a missing relations key leaves no trace in the output.
const std::string_view noRelationsFieldText = "LET n0 = (FOR x IN airports FILTER x.city == \"San Francisco\" RETURN x)LET nodes = first(RETURN UNION_DISTINCT(n0,[],[]))LET edges = first(RETURN UNION_DISTINCT([],[]))RETURN {\"vertices\":nodes, \"edges\":edges }";  // 208 bytes
// WITH lists the end collections in relation order, separated by a comma. The kamerleden sets n0
// and n2 are built separately even though their queries are identical, because each belongs to its
// own relation.
const std::string_view doubleWITHText = "WITH partijen, commissies LET n0 = (FOR x IN kamerleden RETURN x)LET r0 = (FOR x IN n0 FOR v, e, p IN 1..1 OUTBOUND x lid_van OPTIONS { uniqueEdges: \"path\" } LIMIT 5000 RETURN DISTINCT p ) LET n2 = (FOR x IN kamerleden RETURN x)\tLET r1 = (FOR x IN n2 FOR v, e, p IN 1..1 OUTBOUND x onderdeel_van OPTIONS { uniqueEdges: \"path\" } LIMIT 5000\tRETURN DISTINCT p ) LET nodes = first(RETURN UNION_DISTINCT(flatten(r0[**].vertices), flatten(r1[**].vertices), [],[]))\tLET edges = first(RETURN UNION_DISTINCT(flatten(r0[**].edges), flatten(r1[**].edges), [],[])) RETURN {\"vertices\":nodes, \"edges\":edges }";  // 594 bytes
// The error text is matched word for word, so rewording the converter's message means changing it
// here too.
const std::string_view tooManyReturnEntitiesError = "non-existing entity referenced in return";
const std::string_view tooManyReturnRelationsError = "non-existing relation referenced in return";
// The same words as for an index that is too high: the converter does not tell the caller on which
// side of the range the index fell.
const std::string_view negativeReturnEntitiesError = "non-existing entity referenced in return";

namespace {

// What one run of a case yields: the converted text, empty when the record
// was refused, and the converter's error, if any.
struct Conversion {
    // An empty text alone does not prove a refusal; the error beside it decides.
    std::string convertedResult;
    // Holds no value after a successful conversion, which is what the NoError checks look for.
    std::optional<errors::Error> err;
};

// Shared by all the cases, whether they expect a text or an error. It folds the converter's
// value-or-error result into a plain pair that a test can unpack with a structured binding.
Conversion convert(std::string_view document) {
    Service service = NewService();
    // Declared before the record, so the buffer is destroyed after it and the decoded bytes stay
    // valid throughout the conversion.
    std::vector<char> query(document.begin(), document.end());
    // The braces give every member a defined start value, which matters for documents that leave
    // keys out, such as the one without relations.
    entity::IncomingQueryJSON JSONQuery{};
    (void)json::Unmarshal(std::string_view(query.data(), query.size()), JSONQuery);
    auto result = service.ConvertQuery(JSONQuery);
    // The error may be read only when there is no value, and the value only when there is one, so
    // this test has to come before the dereference below.
    if (!result) return {std::string(), result.error()};
    // The result is a local that is not used again, so its text can be moved out instead of
    // copied.
    return {std::move(*result), std::nullopt};
}

}  // namespace

// Drops line feeds and tabs but keeps blanks, so blanks still count in a comparison. For example
// "kamerleden \n\tFILTER" becomes "kamerleden FILTER": the blank before the line feed is what
// keeps the two words apart. Carriage returns are kept too.
std::string Cleaned(std::string_view text) {
    std::string cleaned(text);
    std::erase(cleaned, '\n');
    std::erase(cleaned, '\t');
    return cleaned;
}

// Stricter than Cleaned: blanks go as well, including those inside quoted values, so "San
// Francisco" becomes "SanFrancisco". It must be applied to both sides of a comparison, and the
// result no longer shows whether two keywords were separated.
std::string WithoutWhitespace(std::string_view text) {
    std::string cleaned(text);
    std::erase_if(cleaned, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
    return cleaned;
}

// The one text case that compares without any cleaning, so the converter's line feeds, including
// the very first character, must match the stored text exactly.
void TestEmptyQueryConversion(testkit::T& t) {
    const std::string correctConvertedResult(emptyQueryText);
    auto [convertedResult, err] = convert(emptyQueryDocument);
    testkit::NoError(t, err);
    testkit::Equal(t, correctConvertedResult, convertedResult);
}

void TestMultipleEntityTypes(testkit::T& t) {
    const std::string correctConvertedResult(multipleEntityTypesText);
    auto [convertedResult, err] = convert(multipleEntityTypesDocument);
    testkit::NoError(t, err);
    // Both sides cleaned; the converted text stands as the expected value.
    std::string cleanedResult = Cleaned(correctConvertedResult);
    std::string convertedCleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, convertedCleanedResult, cleanedResult);
}

// Only the converted text is cleaned. The stored text must therefore be free of line feeds and
// tabs already, while its blanks must match the converter's one for one. Most of the cases below
// work the same way.
void TestEntityOneAttributeQuery(testkit::T& t) {
    const std::string correctConvertedResult(entityOneAttributeQueryText);
    auto [convertedResult, err] = convert(entityOneAttributeQueryDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestRelationWithConstraint(testkit::T& t) {
    const std::string correctConvertedResult(relationWithConstraintText);
    auto [convertedResult, err] = convert(relationWithConstraintDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

// Fails if the usual vertices and edges object is still written after the aggregate, since the
// whole text is compared and not just its ending.
void TestModifierCountEntity(testkit::T& t) {
    const std::string correctConvertedResult(modifierCountEntityText);
    auto [convertedResult, err] = convert(modifierCountEntityDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestModifierCountEntityAttribute(testkit::T& t) {
    const std::string correctConvertedResult(modifierCountEntityAttributeText);
    auto [convertedResult, err] = convert(modifierCountEntityAttributeDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestModifierCountRelation(testkit::T& t) {
    const std::string correctConvertedResult(modifierCountRelationText);
    auto [convertedResult, err] = convert(modifierCountRelationDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

// Guards the link between a selected entity and its place on the path: the expected vertices[0]
// follows from entity 1 being the relation's entityFrom, not from its place in the entity list.
void TestModifierCountEntitySwap(testkit::T& t) {
    const std::string correctConvertedResult(modifierCountEntitySwapText);
    auto [convertedResult, err] = convert(modifierCountEntitySwapDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestModifierCountRelationAttribute(testkit::T& t) {
    const std::string correctConvertedResult(modifierCountRelationAttributeText);
    auto [convertedResult, err] = convert(modifierCountRelationAttributeDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestRelationWithInOutConstraint(testkit::T& t) {
    const std::string correctConvertedResult(relationWithInOutConstraintText);
    auto [convertedResult, err] = convert(relationWithInOutConstraintDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

// Besides the clauses themselves this pins their sequence, so a change that grouped all the entity
// sets ahead of the relations would fail here even though each clause stayed the same.
void TestTwoRelations(testkit::T& t) {
    const std::string correctConvertedResult(twoRelationsText);
    auto [convertedResult, err] = convert(twoRelationsDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestRelationWithOnlyToNode(testkit::T& t) {
    const std::string correctConvertedResult(relationWithOnlyToNodeText);
    auto [convertedResult, err] = convert(relationWithOnlyToNodeDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestNoRelationsField(testkit::T& t) {
    const std::string correctConvertedResult(noRelationsFieldText);
    auto [convertedResult, err] = convert(noRelationsFieldDocument);
    testkit::NoError(t, err);
    std::string cleanedResult = Cleaned(convertedResult);
    testkit::Equal(t, correctConvertedResult, cleanedResult);
}

void TestDoubleWITH(testkit::T& t) {
    const std::string correctConvertedResult(doubleWITHText);
    auto [convertedResult, err] = convert(doubleWITHDocument);
    testkit::NoError(t, err);
    // The stored text has blanks and tabs at clause seams that the converter
    // does not write, so both sides lose every blank, tab and line feed.
    testkit::Equal(t, WithoutWhitespace(correctConvertedResult), WithoutWhitespace(convertedResult));
}

// Only the error is checked, against a fresh one built from the stored words; the text that comes
// with it is not examined.
void TestTooManyReturnEntities(testkit::T& t) {
    auto [convertedResult, err] = convert(tooManyReturnEntitiesDocument);
    testkit::Equal(t, errors::New(tooManyReturnEntitiesError), err);
}

void TestTooManyReturnRelations(testkit::T& t) {
    auto [convertedResult, err] = convert(tooManyReturnRelationsDocument);
    testkit::Equal(t, errors::New(tooManyReturnRelationsError), err);
}

// The return list for relations is faulty as well, so swapping the two checks in the converter
// would make this case fail with the relation message.
void TestNegativeReturnEntities(testkit::T& t) {
    auto [convertedResult, err] = convert(negativeReturnEntitiesDocument);
    testkit::Equal(t, errors::New(negativeReturnEntitiesError), err);
}

// Checks only that the index is accepted. The converted text is not compared, so this case does
// not fix what the converter writes for such a relation.
void TestEntityFromLowerThanNegativeOneInRelation(testkit::T& t) {
    auto [convertedResult, err] = convert(entityFromLowerThanNegativeOneInRelationDocument);
    testkit::NoError(t, err);
}

}  // namespace query2aql::aql
