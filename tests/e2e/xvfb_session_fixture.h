// A session fixture whose tests open private Xvfb displays: the programs end before the displays
// they use are closed and their servers stopped.
#pragma once

#include <X11/Xlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/xvfb_server.h"
#include "session_fixture.h"

namespace vqr::e2e {

class XvfbSessionFixture : public SessionFixture {
 protected:
  void TearDown() override {
    for (Display* d : displays_) XCloseDisplay(d);
    SessionFixture::TearDown();  // the programs first, then the displays they use
    servers_.clear();
  }

  // A private display and a connection to it; nullptr without Xvfb.
  Display* OpenXvfb(int width, int height, std::string* name) {
    auto server = platform::XvfbServer::Start(width, height, 24);
    if (!server) return nullptr;
    *name = server->display();
    Display* d = XOpenDisplay(name->c_str());
    servers_.push_back(std::move(server));
    server_displays_.push_back(d);
    if (d != nullptr) displays_.push_back(d);
    return d;
  }

  // Ends the server of `d` (opened by OpenXvfb), as a logout ends a desktop. The test's own
  // connection is given up first (Xlib would end the test process on a broken one).
  void EndXvfb(Display* d) {
    for (size_t i = 0; i < server_displays_.size(); ++i) {
      if (server_displays_[i] != d) continue;
      std::erase(displays_, d);
      close(ConnectionNumber(d));  // the rest of the connection is left behind
      server_displays_[i] = nullptr;
      servers_[i].reset();
    }
  }

 private:
  std::vector<std::unique_ptr<platform::XvfbServer>> servers_;
  std::vector<Display*> server_displays_;  // servers_[i]'s connection, or null
  std::vector<Display*> displays_;
};

}  // namespace vqr::e2e
