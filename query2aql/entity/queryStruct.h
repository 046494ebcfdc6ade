// The query record: the decoded form of a JSON graph-query document.
//
// These types carry data and nothing else: no operations, no validation and
// no defaults beyond the zero value of every field. A caller fills a zeroed
// IncomingQueryJSON (json::Unmarshal does so from a document) and hands it to
// aql::Service::ConvertQuery. Entities and relations refer to each other only
// by their zero-based position in IncomingQueryJSON::Entities and ::Relations.
//
// Field order is declaration order and matches the document's keys; the
// reader matches keys to field names without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace query2aql::entity {

// One condition on an attribute of a document or of every edge of a path.
struct QueryConstraintStruct {
    std::string Attribute;  // the attribute compared
    std::string Value;      // always text in the document, numbers too
    std::string DataType;   // "string" and "int" are recognised
    std::string MatchType;  // "NEQ", "GT", "LT", "GET", "LET", "contains", "excludes"; else equality
};

// The entities and relations the caller asks for, by index.
struct QueryReturnStruct {
    std::vector<int64_t> Entities;
    std::vector<int64_t> Relations;
};

// A vertex collection and the conditions on its documents.
struct QueryEntityStruct {
    std::string Type;
    std::vector<QueryConstraintStruct> Constraints;
};

// The depth range of a traversal, in edges.
struct QuerySearchDepthStruct {
    int64_t Min = 0;
    int64_t Max = 0;
};

// An edge collection traversed from EntityFrom to EntityTo; -1 means no such entity.
struct QueryRelationStruct {
    std::string Type;
    int64_t EntityFrom = 0;
    int64_t EntityTo = 0;
    QuerySearchDepthStruct Depth;
    std::vector<QueryConstraintStruct> Constraints;
};

// An aggregate over the selected entity or relation; AttributeIndex -1 means the whole element.
struct QueryModifierStruct {
    std::string Type;
    std::string SelectedType;
    int64_t SelectedTypeID = 0;
    int64_t AttributeIndex = 0;
};

// The whole query document.
struct IncomingQueryJSON {
    std::string DatabaseName;
    QueryReturnStruct Return;
    std::vector<QueryEntityStruct> Entities;
    std::vector<QueryRelationStruct> Relations;
    int64_t Limit = 0;  // -1: no LIMIT line
    std::vector<QueryModifierStruct> Modifiers;
};

}  // namespace query2aql::entity
