/*
 * Builds the text a ModelError shows: a fixed prefix chosen by its kind, then the payload, whether
 * that is kept as a constant pointer or as owned text.
 */
#include "model_error.hpp"

namespace morvane {

std::string ModelError::display() const {
    // Stays empty if kind_ matches no case below, so only the payload is shown.
    const char* prefix = "";
    switch (kind_) {
        case Kind::XmlParse: prefix = "XML parse error: "; break;
        case Kind::Io: prefix = "I/O error: "; break;
        case Kind::MissingAttribute: prefix = "missing XML attribute: "; break;
        case Kind::InvalidFormat: prefix = "invalid XML format: "; break;
        case Kind::DimensionMismatch: prefix = "dimension mismatch: "; break;
        case Kind::EntryNotFound: prefix = "lattice entry not found: "; break;
    }
    std::string text(prefix);
    if (const auto* c = std::get_if<const char*>(&payload_)) text += *c;
    else text += std::get<std::string>(payload_);
    return text;
}

}  // namespace morvane
