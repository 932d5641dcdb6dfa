/*
 * Embeds the generated text table and returns it as a view without its terminating NUL.
 */
#include "app/text_source.h"

namespace vqr::app {
namespace {

constexpr char kTextSource[] =
#include "../../resources/texts/text_table.inc"
    ;

}  // namespace

std::string_view BuiltInTextSource() { return {kTextSource, sizeof(kTextSource) - 1}; }

}  // namespace vqr::app
