// Keeps recordings in the standard form that every player reads: a reference update (codec 2,
// screen/reference_codec.h) is not written as it came but as the standard update (zlib codec,
// update blocks against the previous picture) that makes the same change. To know the pictures a
// reference update was made against, every screen message recorded is also applied to replicas
// of its own; a recording starts with a whole picture (the recorder asks for one), so those
// replicas hold what the viewers hold from then on.
//
// Not thread-safe: the recorder calls it under its recording lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "screen/block_codec.h"
#include "screen/zlib_stream.h"
#include "view/repaint_sink.h"
#include "view/screen_table.h"

namespace vqr::recording {

class StandardForm {
 public:
  StandardForm();
  StandardForm(const StandardForm&) = delete;
  StandardForm& operator=(const StandardForm&) = delete;

  // What to record for the screen message (type 2) `message`: the message itself, its standard
  // form for a reference update, or std::nullopt for a reference update that does not apply to
  // the pictures recorded so far (it came before the recording's first picture, or is a second
  // copy of one already applied): nothing is recorded for it.
  std::optional<std::vector<uint8_t>> Convert(std::span<const uint8_t> message);

 private:
  void Converted(int32_t index, const screen::ReferenceHeader& header,
                 const screen::ReferenceDecoder& decoded);

  view::IgnoringScreenSink quiet_;
  screen::BlockCodec block_codec_;
  screen::ZlibStream zlib_;
  view::ScreenTable table_;
  std::optional<std::vector<uint8_t>> converted_;
};

}  // namespace vqr::recording
