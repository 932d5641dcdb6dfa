// The save dialog of a recording that ends: two filters, the self-playing program first and the
// plain recording (".vq2") second; the dialog asks before overwriting. With the plain filter
// chosen a name without ".vq2" gets it.
//
// From any thread: the dialog runs on the Qt thread (directly when called there) while the caller
// waits for the answer.
#pragma once

#include <optional>
#include <string>

namespace vqr::ui {

// `self_playing_filter` and `plain_filter` are the filters' texts (code page 1252), `title` the
// dialog's. std::nullopt when cancelled or when no Qt application runs.
std::optional<std::string> AskRecordingSaveName(const std::string& title,
                                                const std::string& self_playing_filter,
                                                const std::string& plain_filter);

}  // namespace vqr::ui
