/*
 * Builds and reads the stream records: the 20-byte data-write head, whose length word at 16 is
 * what TrailingLength reports for the batch that follows, the data-write answer holding a single
 * result word, and a fixed keep-alive record.
 */
#include "protocol/stream_records.h"

#include "protocol/record_fields.h"

namespace vqr::protocol {

std::string DataWriteHeader::Encode() const {
  std::string out(kDataWriteHeaderSize, '\0');
  header.Write(out);
  StoreU32(out, 16, batch_length);
  return out;
}

std::optional<DataWriteHeader> DataWriteHeader::Decode(std::string_view record) {
  if (record.size() != kDataWriteHeaderSize) return std::nullopt;
  return DataWriteHeader{*RequestHeader::Read(record), LoadU32(record, 16)};
}

std::string EncodeDataWriteAnswer(DataWriteResult result) {
  std::string out(kDataWriteAnswerSize, '\0');
  StoreU32(out, 0, result);
  return out;
}

std::string_view StreamKeepAlive() {
  // Magic, kind 0, sequence 0, sender 255, destination 255; the rest zero.
  static constexpr char kBytes[kStreamKeepAliveSize] = {'V', 'Q', 'R', 'P', 'K',    0,
                                                        0,   0,   0,   0,   '\xff', '\xff'};
  // The array lives in static storage, so the returned view stays valid after the call.
  return {kBytes, kStreamKeepAliveSize};
}

}  // namespace vqr::protocol
