// The document layer's entry points: read one named entry of a lattice document into a model
// value, and write a model value as a one-entry document.
#pragma once

#include <string>
#include <string_view>

#include "basis.hpp"
#include "graph.hpp"
#include "model_error.hpp"
#include "unitcell.hpp"
#include "xml/text_buffer.hpp"
#include "xml/xml_reader.hpp"

namespace morvane::xml {

// Readers: parse the whole text, find the first direct child of the LATTICES root of the given
// kind whose name attribute equals `name`, and read it. Bad documents give a ModelError; values
// the model refuses (coordinates out of range, bonds to missing sites, self loops) throw
// ContractViolation from the model's own checks; absurd counts throw StorageRefused. The errors and
// refusals that a document caused carry a note naming the element or attribute at fault and its
// line and column, or, for a missing entry, the names the document does hold. With `arriving`,
// the text is read as it arrives (see parse_xml).
Result<Basis> read_basis_entry(std::string_view text, std::string_view name,
                               ArrivingText* arriving = nullptr);
Result<Unitcell> read_unitcell_entry(std::string_view text, std::string_view name,
                                     ArrivingText* arriving = nullptr);
Result<Graph> read_graph_entry(std::string_view text, std::string_view name,
                               ArrivingText* arriving = nullptr);

// Writers: the whole document text holding exactly one entry, written into the storage that
// `sink` provides, or returned as a string. They never fail on model values; the storage may.
void write_basis_entry(std::string_view name, const Basis& basis, TextSink& sink);
void write_unitcell_entry(std::string_view name, const Unitcell& cell, TextSink& sink);
void write_graph_entry(std::string_view name, const Graph& graph, TextSink& sink);
std::string write_basis_entry(std::string_view name, const Basis& basis);
std::string write_unitcell_entry(std::string_view name, const Unitcell& cell);
std::string write_graph_entry(std::string_view name, const Graph& graph);

}  // namespace morvane::xml
