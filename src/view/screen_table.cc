/*
 * Keeps up to 17 replicas of remote screens and applies screen messages to them on the message
 * thread. HandleScreenMessage checks the message type, its size and that the index belongs to the
 * sender, then passes the message to CreateReplica, CloseReplica or DecodeUpdate. An update is
 * either a reference update applied against the current picture, or a block stream. A block stream
 * is inflated with zlib or the block codec and checked whole by ApplyBlocks before any block is
 * written. Changes to the replica slots and buffers are made under the viewer lock, which readers
 * also take, and the sink is told afterwards, outside the lock.
 */
#include "view/screen_table.h"

#include <algorithm>
#include <thread>

#include "app/le_bytes.h"
#include "screen/screen_messages.h"
#include "screen/zlib_codec.h"
#include "view/block_decoder.h"

namespace vqr::view {

using screen::ScreenRecord;

ScreenTable::ScreenTable(screen::BlockCodec* block_codec, RepaintSink* sink,
                         RefreshRequester* refresher, Options options)
    : block_codec_(block_codec), sink_(sink), refresher_(refresher), options_(std::move(options)) {}

ScreenTable::~ScreenTable() = default;

std::chrono::steady_clock::time_point ScreenTable::Now() const {
  // An injected clock lets tests move time to exercise the refresh throttle.
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void ScreenTable::SetStarted(bool started) { started_ = started; }

int ScreenTable::places_in_use() const {
  // The lock is needed because CreateReplica raises the count on the message thread while other
  // threads read it.
  std::lock_guard lock(viewer_lock_);
  return places_in_use_;
}

// Takes no lock itself: CloseReplica can reset a slot, so the pointer holds only while the caller
// keeps viewer_lock. A record that exists but is empty reads as nullptr.
const ScreenRecord* ScreenTable::replica(int32_t index) const {
  if (index < 0 || index >= kScreenTableSize) return nullptr;
  const ScreenRecord* r = replicas_[index].get();
  return r != nullptr && !r->empty() ? r : nullptr;
}

bool ScreenTable::HandleScreenMessage(std::span<const uint8_t> payload,
                                      std::optional<int32_t> sender) {
  // While the viewing side is not running, this waits one grace period on the message thread and
  // asks again. A message that still finds it stopped is dropped.
  if (options_.side_running && !options_.side_running()) {
    std::this_thread::sleep_for(options_.grace);
    if (!options_.side_running()) return true;
  }
  // A payload too short to hold the type is dropped. Every path returns true, whether the message
  // was used or dropped.
  if (payload.size() < 4) return true;
  // With no sender (playback) any index passes; otherwise the index named in the message must
  // equal the sender's ID.
  auto from_sender = [sender](int32_t index) { return !sender || *sender == index; };
  switch (LoadLeI32(payload.data())) {
    case screen::kScreenDescription:
      if (payload.size() >= screen::kScreenDescriptionSize) {
        const auto record = payload.subspan(screen::kDescriptionRecordOffset);
        // The index comes from inside the description record, not from the message header.
        if (from_sender(LoadLeI32(record.data() + screen::kRecordIndexOffset))) {
          CreateReplica(record);
        }
      }
      break;
    case screen::kScreenClosed:
      if (payload.size() >= screen::kScreenClosedSize &&
          from_sender(LoadLeI32(payload.data() + 12))) {
        CloseReplica(LoadLeI32(payload.data() + 12));
      }
      break;
    case screen::kScreenUpdate:
      if (payload.size() >= screen::kScreenUpdateHeaderSize &&
          from_sender(LoadLeI32(payload.data() + 8))) {
        DecodeUpdate(LoadLeI32(payload.data() + 8),
                     payload.subspan(screen::kScreenUpdateHeaderSize),
                     LoadLeI32(payload.data() + 4));
      }
      break;
    default:
      break;
  }
  return true;
}

void ScreenTable::CreateReplica(std::span<const uint8_t> record) {
  const std::optional<screen::ScreenDescription> d = screen::ParseScreenRecord(record);
  // A parse failure or an out-of-range index drops the description and leaves any existing replica
  // in place.
  if (!d || d->index < 0 || d->index >= kScreenTableSize) return;
  // The record is built outside the lock and only the finished one is swapped in, so a reader
  // never sees a half-built replica. A description for an occupied place replaces its old picture.
  auto r = std::make_unique<ScreenRecord>();
  r->device_name = d->device_name;
  r->index = d->index;
  r->width = d->width;
  r->height = d->height;
  r->depth = d->depth;
  r->palette = d->palette;
  // A description we cannot build (no size, too large) leaves the place empty, so that the
  // updates that follow ask for a refresh instead of landing in a picture of another size.
  screen::CreateViewingScreenRecord(r.get());
  {
    std::lock_guard lock(viewer_lock_);
    replicas_[d->index] = std::move(r);
    // The count only grows: closing a replica never lowers it.
    places_in_use_ = std::max(places_in_use_, d->index + 1);
  }
  // Called after the lock is released.
  sink_->ScreensChanged(d->index);
}

void ScreenTable::CloseReplica(int32_t index) {
  if (index < 0 || index >= kScreenTableSize) return;
  {
    std::lock_guard lock(viewer_lock_);
    // Empties the slot but leaves places_in_use_ as it is.
    replicas_[index].reset();
  }
  sink_->ScreensChanged(-1);
}

void ScreenTable::DecodeUpdate(int32_t index, std::span<const uint8_t> data, int32_t codec) {
  if (index < 0 || index >= kScreenTableSize) return;
  // Read without the lock, because only this thread changes replicas_.
  ScreenRecord* r = replicas_[index].get();
  // The refresh is requested before the started check, so even updates that arrive before the
  // viewing side starts ask for a picture.
  if (r == nullptr || r->empty()) {
    RequestRefresh();
    return;
  }
  // A replica exists but the viewer has not started, so the update is dropped with no repaint.
  if (!started_) return;
  // Stays empty when nothing decodes, and the sink is still told, with this empty area.
  platform::Rect total{};
  if (codec == screen::kCodecReference) {
    if (const auto area = ApplyReference(*r, data)) total = *area;
  } else if (!data.empty()) {
    std::span<const uint8_t> blocks;
    if (codec == screen::kCodecZlib) {
      // A stream that fails is dropped: its partly filled result would decode as garbage.
      if (screen::ZlibUncompress(data, r->work_a.size(), &inflated_)) blocks = inflated_;
    } else {
      // Every codec value other than reference and zlib, such as 0 or 7, goes through the block
      // codec. The output lands in work_a, and m is the number of bytes it produced.
      const size_t m = block_codec_->BlockDecompress(data, r->work_a);
      blocks = std::span<const uint8_t>(r->work_a).first(m);
    }
    if (!blocks.empty()) {
      if (const auto area = ApplyBlocks(*r, blocks)) total = *area;
    }
  }
  sink_->ScreenUpdated(index, total);
}

void ScreenTable::RequestRefresh() {
  const auto now = Now();
  // Needs strictly more than the interval, so a request exactly 10 s after the last one is
  // refused. The now < last test lets a clock that went backwards request again instead of
  // waiting.
  if (!last_refresh_request_ || now - *last_refresh_request_ > options_.refresh_interval ||
      now < *last_refresh_request_) {
    last_refresh_request_ = now;
    refresher_->RequestFullRefresh();
  }
}

std::optional<platform::Rect> ScreenTable::ApplyReference(ScreenRecord& r,
                                                          std::span<const uint8_t> data) {
  // The header is checked against the replica's size and the capacity of its work buffer.
  const std::optional<screen::ReferenceHeader> header = screen::ParseReferenceHeader(
      data, r.width, r.height, screen::WorkBufferSize(r.width, r.height));
  if (!header) return std::nullopt;
  // Only this thread writes the buffers, so reading them needs no lock.
  if (!reference_.Decode(*header, r.CurrentBuffer(header->depth))) {
    // Our picture is not the one the update was made against: only a whole picture helps.
    RequestRefresh();
    return std::nullopt;
  }
  {
    // The depth switch and the write happen in one lock hold, so a reader never sees the new depth
    // over old content.
    std::lock_guard lock(viewer_lock_);
    r.shown_depth = header->depth;
    r.depth = header->depth;
    reference_.Apply(*header, &r.CurrentBuffer(header->depth));
  }
  if (options_.reference_applied) options_.reference_applied(r.index, *header, reference_);
  // Starts inverted, so the first area's min and max replace every edge.
  platform::Rect total{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const screen::ReferenceArea& a : header->areas) {
    int32_t left = a.left;
    int32_t right = a.left + a.units;
    // At depth 4 a unit is a byte holding two pixels. The edges are doubled and the right edge is
    // capped at the width for odd widths; byte columns 10 to 13 become pixels 20 to 26.
    if (header->depth == 4) {
      left *= 2;
      right = std::min<int32_t>(2 * right, r.width);
    }
    // Buffer rows count from the bottom of the picture. On a height of 30, first_row 0 with 1 row
    // gives top 29 and bottom 30.
    total = {std::min(total.left, left), std::min(total.top, r.height - a.first_row - a.rows),
             std::max(total.right, right), std::max(total.bottom, r.height - a.first_row)};
  }
  return total;
}

std::optional<platform::Rect> ScreenTable::ApplyBlocks(ScreenRecord& r,
                                                       std::span<const uint8_t> blocks) {
  struct Block {
    std::span<const uint8_t> bytes;
    int32_t depth;
  };
  auto kind_of = [](int32_t depth) {
    // Units for 16-bit blocks are two-byte pixels; for every other depth they are bytes.
    return depth == 16 ? screen::UnitKind::kPixel16 : screen::UnitKind::kByte;
  };
  // A depth-4 row holds (width + 1) / 2 bytes, so a width of 40 gives 20 and a width of 301 gives
  // 151.
  auto units_of = [&r](int32_t depth) { return depth == 4 ? (r.width + 1) / 2 : int32_t{r.width}; };

  // First every block is checked, so that a malformed update changes nothing.
  std::vector<Block> parsed;
  size_t at = 0;
  while (at < blocks.size()) {
    // Leftover bytes too few for a header reject the whole update.
    if (blocks.size() - at < screen::kUpdateBlockHeaderSize) return std::nullopt;
    const uint8_t* header = blocks.data() + at;
    const uint32_t payload = LoadLe32(header + 8);
    // Compares against the remaining bytes by subtraction, so a huge announced length cannot
    // overflow an addition.
    if (payload > blocks.size() - at - screen::kUpdateBlockHeaderSize) return std::nullopt;
    const int32_t raw_depth = LoadLeI16(header);
    // Any depth other than 16 or 4 is treated as 8.
    const int32_t depth = raw_depth == 16 || raw_depth == 4 ? raw_depth : 8;
    const auto bytes = blocks.subspan(at, screen::kUpdateBlockHeaderSize + payload);
    // Checks the block against the buffer it would write, without writing.
    if (!CheckBlock(bytes, r.CurrentBuffer(depth), kind_of(depth), units_of(depth))) {
      return std::nullopt;
    }
    parsed.push_back({bytes, depth});
    at += bytes.size();
  }

  platform::Rect total{};
  bool have_total = false;
  for (const Block& b : parsed) {
    std::optional<DecodedArea> area;
    {
      std::lock_guard lock(viewer_lock_);
      // Each block may switch the shown depth, so the last block written decides it.
      r.shown_depth = b.depth;
      r.depth = b.depth;
      area = DecodeBlock(b.bytes, &r.CurrentBuffer(b.depth), kind_of(b.depth), units_of(b.depth));
    }
    // A block that wrote nothing or an empty range adds nothing to the repaint area.
    if (!area || area->left >= area->right || area->first_row >= area->end_row) continue;
    int32_t left = area->left;
    int32_t right = area->right;
    if (b.depth == 4) {
      left *= 2;
      right = std::min<int32_t>(2 * right, r.width);
    }
    // Flips rows as in ApplyReference: end_row 1 and first_row 0 on a height of 30 give the rows
    // 29 to 30.
    const platform::Rect rect{left, r.height - area->end_row, right, r.height - area->first_row};
    if (!have_total) {
      total = rect;
      have_total = true;
    } else {
      total = {std::min(total.left, rect.left), std::min(total.top, rect.top),
               std::max(total.right, rect.right), std::max(total.bottom, rect.bottom)};
    }
  }
  return total;
}

}  // namespace vqr::view
