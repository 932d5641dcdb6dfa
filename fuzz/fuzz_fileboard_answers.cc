// The fileboard's answers as a relay (or someone posing as one) may send them: the input is cut
// into a list text and a series of download answers, which the list parser, the name rules and a
// whole download over a scripted relay take in.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "collab/fileboard_client.h"
#include "collab/fileboard_list.h"
#include "protocol/fileboard_records.h"
#include "session/testing/session_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view list = input.substr(0, split);
  const std::vector<vqr::collab::FileboardEntry> table = vqr::collab::ParseFileboardList(list);
  for (const auto& entry : table) {
    if (entry.name.empty()) __builtin_trap();
    const std::string unique = vqr::collab::UniqueBoardName(entry.name, table);
    for (const auto& other : table) {
      if (other.name == unique) __builtin_trap();
    }
  }
  if (split == std::string_view::npos) return 0;

  // The rest: download answers, each a 16-bit length and that many bytes laid over a successful
  // answer of 7084 bytes (the head kept, so that the pieces are looked at).
  std::deque<std::string> answers;
  for (size_t at = split + 1; at + 2 <= size;) {
    const size_t length = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    std::string answer = vqr::protocol::SuccessAnswer(vqr::protocol::kFileboardDownload);
    answer.replace(72, std::min(take, answer.size() - 72), input.substr(at, take), 0,
                   std::min(take, answer.size() - 72));
    answers.push_back(std::move(answer));
    at += take;
  }
  vqr::session::testing::FakeRelay relay;
  relay.answer = [&answers](std::string_view, size_t) -> std::optional<std::string> {
    if (answers.empty()) return std::nullopt;
    std::string next = std::move(answers.front());
    answers.pop_front();
    return next;
  };
  vqr::session::SessionMembership membership;
  vqr::session::SessionRequests requests(relay, membership);
  vqr::wire::Cipher cipher;
  static const vqr::app::TextTable texts;  // loading the table is what would take the time
  vqr::collab::FileboardClient client(requests, cipher, texts);
  const std::string path = std::filesystem::temp_directory_path().string() +
                           "/vqr_fuzz_fileboard_" + std::to_string(getpid());
  client.StartFileboardDownload("x", path);
  client.WaitForTransfer();
  std::filesystem::remove(path);
  return 0;
}
