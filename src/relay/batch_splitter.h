// Cuts a data-write batch into the frames it carries, for forwarding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "relay/budget_chain.h"
#include "relay/session.h"

namespace vqr::relay {

struct SplitBatch {
  std::vector<ForwardFrame> frames;
  size_t skipped_bytes = 0;      // bytes that were not part of a well-formed frame
  size_t foreign_frames = 0;     // frames whose sender field was not the writer's ID (dropped)
  size_t unbuffered_frames = 0;  // frames dropped because `chain` had no room for their copy
};

// Walks the batch from its start: a frame header (magic, payload length 0 to 50000) whose payload
// lies inside the batch is a frame; anything else is skipped up to the next magic. A frame's bytes
// are forwarded unchanged; a frame filling at least half of `buffer` shares it, a smaller one is
// copied, so a backlog never keeps a large buffer alive for a small frame. A data frame addressed
// to one participant also gets its notice for the others: its header with payload length and
// checksum 0. The copies and notices are charged to `chain` when one is given.
SplitBatch SplitFrames(const std::shared_ptr<const char[]>& buffer, size_t size, uint32_t sender,
                       const BudgetChain* chain = nullptr);

}  // namespace vqr::relay
