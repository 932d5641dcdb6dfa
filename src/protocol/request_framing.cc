/*
 * Splits a byte stream into request records: RecordLength sizes a record from its first four
 * bytes, then TrailingLength on the whole record tells how many payload bytes follow it.
 */
#include "protocol/request_framing.h"

#include "protocol/record_fields.h"
#include "protocol/request_header.h"

namespace vqr::protocol {

std::optional<size_t> RecordLength(std::string_view head) {
  if (head.size() < kRecordHeadSize) return std::nullopt;
  const int type = LoadI16(head, 0);
  if (type < 0) {
    const size_t total = LoadU16(head, 2);
    // A sealed length must cover two 16-byte headers and be a multiple of 16: 48 passes, while 40
    // and 24 fail.
    if (total < 2 * kRequestHeaderSize || total % 16 != 0 || total > kMaxSealedRecord) {
      return std::nullopt;
    }
    return total;
  }
  const size_t size = PlainRequestSize(type);
  if (size == 0) return std::nullopt;
  return size;
}

uint32_t TrailingLength(std::string_view record) {
  if (record.size() < 2) return 0;
  const int type = LoadI16(record, 0);
  if (type == kDataWrite && record.size() == kDataWriteHeaderSize) return LoadU32(record, 16);
  if (type == kFileboardUpload && record.size() == PlainRequestSize(kFileboardUpload)) {
    return LoadU32(record, 88);
  }
  return 0;
}

}  // namespace vqr::protocol
