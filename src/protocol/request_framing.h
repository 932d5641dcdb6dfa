// Where a request record ends on a byte stream (the direct port carries records back to back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vqr::protocol {

// Every record is at least this long; its first bytes tell its length.
inline constexpr size_t kRecordHeadSize = 4;
// The longest enciphered record taken from a stream (the longest sealed request is 96 bytes).
inline constexpr size_t kMaxSealedRecord = 1024;

// The length of the record whose first 4 bytes are `head`: the fixed size of a known plain type,
// or the length field (bytes 2-3) of an enciphered one (negative type) when it is a plausible
// sealed length. nullopt when no record can start so; the stream is then beyond repair.
std::optional<size_t> RecordLength(std::string_view head);

// The bytes that follow a complete plain `record` on the stream: the batch of a data write, the
// piece of an upload; 0 for every other record.
uint32_t TrailingLength(std::string_view record);

}  // namespace vqr::protocol
