// A participant list (answer of request 4) or the participant names (answer of request 12), kept
// whole as the relay sent it: the 72-byte answer head, the count at offset 72 and sixteen records
// from offset 76 (76 bytes each in the list, 100 in the names). Records are read where they stand;
// a record whose participant ID is 0 or less is empty, and the relay may leave empty records
// between filled ones. A value type; not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::session {

class ParticipantTable {
 public:
  enum class Kind { kList, kNames };

  static constexpr int kRecords = 16;
  static constexpr size_t kListRecordSize = 76;
  static constexpr size_t kNamesRecordSize = 100;
  static constexpr size_t kRecordsAt = 76;
  static constexpr size_t kListAnswerSize = kRecordsAt + kRecords * kListRecordSize;    // 1292
  static constexpr size_t kNamesAnswerSize = kRecordsAt + kRecords * kNamesRecordSize;  // 1676

  // An empty table: count 0, every record empty.
  explicit ParticipantTable(Kind kind = Kind::kList);
  // Keeps `answer` when it has exactly the size of its kind; nullopt otherwise.
  static std::optional<ParticipantTable> FromAnswer(Kind kind, std::string_view answer);

  Kind kind() const { return kind_; }
  // The count field, as sent (may be negative or above 16 in a damaged answer).
  int32_t count() const;
  // The count limited to 0..16, for walking the records.
  int walk_count() const;

  // Fields of record `index` (0 to 15; any other index reads as an empty record).
  int32_t IdAt(int index) const;
  // Names records only (empty or 0 in a list):
  std::string UserNameAt(int index) const;   // the name of the latest update, offset 36
  int32_t DirectionAt(int index) const;      // 1 viewing, anything else showing
  int32_t ControlHolderAt(int index) const;  // 0 nobody, -1 everyone, else a participant ID
  // "HH:MM:SS" of the joining time.
  std::string JoinedAt(int index) const;

  // The index of the first record (of all 16) that carries `id`; -1 when none does. IDs of 0 or
  // less are never found.
  int IndexOf(int32_t id) const;
  // Whether one of the first `records` records carries `id`.
  bool Contains(int32_t id, int records = kRecords) const;

  const std::string& bytes() const { return bytes_; }

 private:
  size_t RecordAt(int index) const;
  size_t record_size() const { return kind_ == Kind::kList ? kListRecordSize : kNamesRecordSize; }

  Kind kind_;
  std::string bytes_;
};

}  // namespace vqr::session
