// A session fixture whose tests open private Xvfb displays: the programs end before the displays
// they use are closed and their servers stopped.
#pragma once

#include <X11/Xlib.h>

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
    if (d != nullptr) displays_.push_back(d);
    return d;
  }

 private:
  std::vector<std::unique_ptr<platform::XvfbServer>> servers_;
  std::vector<Display*> displays_;
};

}  // namespace vqr::e2e
