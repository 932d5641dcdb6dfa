// A stand-in web host for the relay server list: answers every GET on 127.0.0.1 (a free port) with
// a fixed text after a delay, answers garbage, or never answers. Optionally it acts as a web proxy
// that wants Basic credentials before it answers. Stopped (its connections closed) when destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vqr::transport::testing {
class ScriptedServer;
}

namespace vqr::e2e {

class ListHost {
 public:
  enum class Mode {
    kAnswer,  // 200 with `body`
    kSilent,  // reads the request and never answers
  };

  struct Options {
    Mode mode = Mode::kAnswer;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer
    // When not empty: a proxy that answers 407 until a request carries these credentials
    // ("user:password", sent as Basic).
    std::string proxy_credentials;
  };

  explicit ListHost(Options options);
  ~ListHost();
  ListHost(const ListHost&) = delete;
  ListHost& operator=(const ListHost&) = delete;

  // "127.0.0.1:<port>".
  std::string address() const;
  // The request lines ("GET <target> HTTP/1.1") received so far.
  std::vector<std::string> requests() const;
  // How many requests carried no or wrong proxy credentials.
  int refused() const;

 private:
  void Serve(int fd);

  const Options options_;
  mutable std::mutex mu_;  // guards requests_ and refused_
  std::vector<std::string> requests_;
  int refused_ = 0;
  std::unique_ptr<transport::testing::ScriptedServer> server_;
};

}  // namespace vqr::e2e
