/*
 * Reads participant lists and names in place from the relay's answer bytes, computing each
 * record's offset from the table kind and the index. Every accessor checks the index, and the
 * names fields also check the kind. Out of range, they return an empty string or 0 instead of
 * reading past the bytes.
 */
#include "session/participant_table.h"

#include <algorithm>
#include <cstdio>

#include "protocol/record_fields.h"

namespace vqr::session {

ParticipantTable::ParticipantTable(Kind kind)
    : kind_(kind), bytes_(kind == Kind::kList ? kListAnswerSize : kNamesAnswerSize, '\0') {}

std::optional<ParticipantTable> ParticipantTable::FromAnswer(Kind kind, std::string_view answer) {
  ParticipantTable table(kind);
  // The size alone tells the kinds apart: a 1292-byte list answer given as names is rejected, and
  // the other way round.
  if (answer.size() != table.bytes_.size()) return std::nullopt;
  table.bytes_.assign(answer);
  return table;
}

int32_t ParticipantTable::count() const { return LoadI32(bytes_, 72); }

int ParticipantTable::walk_count() const { return std::clamp<int32_t>(count(), 0, kRecords); }

size_t ParticipantTable::RecordAt(int index) const {
  // For example, record 2 of a names table starts at 76 + 2 * 100 = 276.
  return kRecordsAt + static_cast<size_t>(index) * record_size();
}

int32_t ParticipantTable::IdAt(int index) const {
  if (index < 0 || index >= kRecords) return 0;
  return LoadI32(bytes_, RecordAt(index));
}

std::string ParticipantTable::UserNameAt(int index) const {
  if (kind_ != Kind::kNames || index < 0 || index >= kRecords) return {};
  return protocol::LoadText(bytes_, RecordAt(index) + 36, 40);
}

int32_t ParticipantTable::DirectionAt(int index) const {
  if (kind_ != Kind::kNames || index < 0 || index >= kRecords) return 0;
  return LoadI32(bytes_, RecordAt(index) + 76);
}

int32_t ParticipantTable::ControlHolderAt(int index) const {
  if (kind_ != Kind::kNames || index < 0 || index >= kRecords) return 0;
  return LoadI32(bytes_, RecordAt(index) + 80);
}

std::string ParticipantTable::JoinedAt(int index) const {
  if (kind_ != Kind::kNames || index < 0 || index >= kRecords) return {};
  const size_t at = RecordAt(index);
  char text[32];
  // Each field is taken modulo 100 so every part stays two digits: a stored 125 shows as 25.
  std::snprintf(text, sizeof(text), "%02u:%02u:%02u", LoadU16(bytes_, at + 92) % 100u,
                LoadU16(bytes_, at + 94) % 100u, LoadU16(bytes_, at + 96) % 100u);
  return text;
}

int ParticipantTable::IndexOf(int32_t id) const {
  // Keeps empty records, whose IDs are 0 or less, from ever matching.
  if (id <= 0) return -1;
  // Searches all 16 records rather than count(), because the relay may leave empty records between
  // filled ones.
  for (int i = 0; i < kRecords; ++i) {
    if (IdAt(i) == id) return i;
  }
  return -1;
}

bool ParticipantTable::Contains(int32_t id, int records) const {
  // `records` is clamped, so a damaged count passed in cannot read outside the 16 records.
  const int n = std::clamp(records, 0, kRecords);
  for (int i = 0; i < n; ++i) {
    if (IdAt(i) == id) return true;
  }
  return false;
}

}  // namespace vqr::session
