#include "cmd/dot.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "query2aql/text/escape.h"

namespace cmd {
namespace {

using query2aql::pattern::Aggregate;
using query2aql::pattern::Edge;
using query2aql::pattern::Node;
using query2aql::pattern::Pattern;

// One line of a label inside a quoted string: the text as the graph shows
// it, its control characters as their escapes, so that it stays one line.
// Every double quote and backslash of that is escaped for the graph, so
// that no backslash starts one of the label's own escapes (\N, \l, ...).
void appendLabelText(std::string_view text, std::string& out) {
    std::string shown;
    query2aql::text::AppendEscaped(shown, text, query2aql::text::Form::Controls);
    for (const char c : shown) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
}

// A label of lines, centred, as a quoted string.
void appendLabel(const std::vector<std::string>& lines, std::string& out) {
    out.push_back('"');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append("\\n");
        appendLabelText(lines[i], out);
    }
    out.push_back('"');
}

// The attributes that say how a node or an arrow stands in the query.
void appendLook(bool returned, bool leftOut, std::string& out) {
    if (!returned && !leftOut) return;
    out.append(", style=\"");
    if (returned) out.append(leftOut ? "bold,dashed" : "bold");
    if (!returned) out.append("dashed");
    out.push_back('"');
    if (leftOut) out.append(", color=\"grey50\", fontcolor=\"grey50\"");
}

void appendNode(const Node& node, std::string& out) {
    const std::string name = fmt::format("n{}", node.Index);
    std::vector<std::string> lines{fmt::format("{}: {}", name, node.Collection)};
    lines.insert(lines.end(), node.Constraints.begin(), node.Constraints.end());
    out.append("    ").append(name).append(" [label=");
    appendLabel(lines, out);
    appendLook(node.Returned, node.LeftOut, out);
    out.append("];\n");
}

// The node an arrow starts or ends at: the entity's, or a point of the
// relation's own where the end is not set.
std::string endOf(const std::optional<std::size_t>& entity, const Edge& edge, std::string_view side,
                  std::string& out) {
    if (entity) return fmt::format("n{}", *entity);
    std::string point = fmt::format("r{}{}", edge.Index, side);
    out.append("    ").append(point).append(" [shape=point, width=0.08");
    if (edge.NoEnds) out.append(", color=\"grey50\"");
    out.append("];\n");
    return point;
}

void appendEdge(const Edge& edge, std::string& out) {
    const std::string from = endOf(edge.From, edge, "from", out);
    const std::string to = endOf(edge.To, edge, "to", out);
    std::vector<std::string> lines{fmt::format("r{}: {}", edge.Index, edge.Collection),
                                   fmt::format("{}..{}", edge.MinDepth, edge.MaxDepth)};
    lines.insert(lines.end(), edge.Constraints.begin(), edge.Constraints.end());
    out.append("    ").append(from).append(" -> ").append(to).append(" [label=");
    appendLabel(lines, out);
    appendLook(edge.Returned, edge.NoEnds, out);
    out.append("];\n");
}

constexpr std::array<std::string_view, 3> partNames{"the vertex each starts from", "the vertex each ends in",
                                                    "their edges"};

// "COUNT of n0, attribute state", "SUM over the paths of r0, the vertex each ends in".
void appendAggregate(const Aggregate& aggregate, std::string& out) {
    std::string line =
        aggregate.OverPaths
            ? fmt::format("aggregate: {} over the paths of r{}, {}", aggregate.Function, aggregate.Index,
                          partNames[static_cast<std::size_t>(aggregate.Part)])
            : fmt::format("aggregate: {} of n{}", aggregate.Function, aggregate.Index);
    if (aggregate.Attribute) line += fmt::format(", attribute {}", *aggregate.Attribute);
    out.append("    label=");
    appendLabel({line}, out);
    out.append(";\n    labelloc=\"t\";\n");
}

}  // namespace

void AppendDot(const Pattern& pattern, std::string& out) {
    out.append("digraph query {\n");
    if (pattern.Aggregate) appendAggregate(*pattern.Aggregate, out);
    out.append("    node [shape=box];\n");
    for (const Node& node : pattern.Nodes) appendNode(node, out);
    for (const Edge& edge : pattern.Edges) appendEdge(edge, out);
    out.push_back('}');
}

}  // namespace cmd
