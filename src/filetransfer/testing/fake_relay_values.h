// The relay's per-user values as a position keeper reaches them, in memory. Every request is
// logged in order ("fetch NAME", "store NAME=VALUE"); reads can be held up until the test lets
// them go, as a relay that is slow to answer would hold them. Thread-safe.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filetransfer/position_keeper.h"

namespace vqr::filetransfer::testing {

class FakeRelayValues {
 public:
  std::optional<std::string> Fetch(const std::string& name);
  void Store(const std::string& name, const std::string& value);
  // For a keeper.
  PositionKeeper::FetchValue fetch();
  PositionKeeper::StoreValue store();

  // While held, reads wait in Fetch.
  void Hold(bool hold);
  // Waits (at most 30 s) until a read waits in Fetch.
  bool WaitForHeldRead();
  void Set(const std::string& name, const std::string& value);
  std::vector<std::string> log() const;
  // The values stored, in order.
  std::vector<std::pair<std::string, std::string>> stored() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool hold_ = false;  // guarded by mu_, as everything below
  int held_ = 0;       // reads waiting in Fetch
  std::map<std::string, std::string> values_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, std::string>> stored_;
};

}  // namespace vqr::filetransfer::testing
