// Reading a document file whole, as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "model_error.hpp"

namespace morvane::xml {

// The file's bytes, or an I/O ModelError: the system's description and code, or
// "stream did not contain valid UTF-8". The file is closed before this returns.
Result<std::string> read_document_file(const std::string& path);

bool is_valid_utf8(std::string_view bytes);

}  // namespace morvane::xml
