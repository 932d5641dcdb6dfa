// The text table as the program carries it: one code page 1252 text, CR LF lines, ";" fields.
// Its source is resources/texts/text_table.csv; resources/texts/make_text_source.py regenerates it.
#pragma once

#include <string_view>

namespace vqr::app {

std::string_view BuiltInTextSource();

}  // namespace vqr::app
