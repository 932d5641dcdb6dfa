#include "platform/wayland/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace vqr::platform {
namespace {

// The screen copy with damage came with version 2; version 3 adds the end of the buffer offers.
constexpr uint32_t kScreencopyMin = 2;
constexpr uint32_t kScreencopyMax = 3;

}  // namespace

void WaylandConnection::Global(void* data, wl_registry* registry, uint32_t name,
                               const char* interface, uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  const std::string_view i = interface;
  if (i == wl_output_interface.name) {
    self->offers_.output = true;
    // The first output is the one shown; version 1 is enough (no events beyond mode and geometry
    // are handled).
    if (self->output_ == nullptr) {
      self->output_ =
          static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
      static const wl_output_listener listener = {
          .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                         const char*, const char*, int32_t) {},
          .mode = &WaylandConnection::OutputMode,
          .done = nullptr,
          .scale = nullptr,
          .name = nullptr,
          .description = nullptr,
      };
      wl_output_add_listener(self->output_, &listener, self);
    }
  } else if (i == wl_seat_interface.name) {
    if (self->seat_ == nullptr) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      static const wl_seat_listener listener = {
          .capabilities =
              [](void* data, wl_seat*, uint32_t caps) {
                static_cast<WaylandConnection*>(data)->seat_capabilities_ = caps;
              },
          .name = nullptr,
      };
      wl_seat_add_listener(self->seat_, &listener, self);
    }
  } else if (i == wl_shm_interface.name) {
    if (self->shm_ == nullptr) {
      self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
  } else if (i == zwlr_screencopy_manager_v1_interface.name && version >= kScreencopyMin) {
    self->offers_.screencopy = true;
    self->screencopy_version_ = std::min(version, kScreencopyMax);
    self->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_screencopy_manager_v1_interface, self->screencopy_version_));
  } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
    self->offers_.virtual_pointer = true;
    self->pointer_manager_version_ = std::min(version, 2u);
    self->pointer_manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface,
                         self->pointer_manager_version_));
  } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
    self->offers_.virtual_keyboard = true;
    self->keyboard_manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (i == zwlr_data_control_manager_v1_interface.name) {
    self->offers_.data_control = true;
    self->data_control_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}

void WaylandConnection::GlobalRemove(void*, wl_registry*, uint32_t) {}

void WaylandConnection::OutputMode(void* data, wl_output*, uint32_t flags, int32_t width,
                                   int32_t height, int32_t) {
  auto* self = static_cast<WaylandConnection*>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  self->output_width_ = width;
  self->output_height_ = height;
}

std::unique_ptr<WaylandConnection> WaylandConnection::Open(const std::string& name) {
  std::unique_ptr<WaylandConnection> c(new WaylandConnection);
  c->display_ = wl_display_connect(name.empty() ? nullptr : name.c_str());
  if (c->display_ == nullptr) return nullptr;
  static const wl_registry_listener listener = {&WaylandConnection::Global,
                                                &WaylandConnection::GlobalRemove};
  c->registry_ = wl_display_get_registry(c->display_);
  wl_registry_add_listener(c->registry_, &listener, c.get());
  // The globals, then the events of the bound ones (the output's mode).
  if (wl_display_roundtrip(c->display_) < 0 || wl_display_roundtrip(c->display_) < 0) {
    return nullptr;
  }
  return c;
}

WaylandConnection::~WaylandConnection() {
  if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (pointer_manager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager_);
  if (keyboard_manager_ != nullptr)
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_manager_));
  if (data_control_ != nullptr) zwlr_data_control_manager_v1_destroy(data_control_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (output_ != nullptr) wl_output_destroy(output_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) {
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
}

bool WaylandConnection::Pump() {
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  wl_display_flush(display_);
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  return wl_display_dispatch_pending(display_) >= 0 && wl_display_get_error(display_) == 0;
}

std::optional<WaylandOffers> ProbeWaylandOffers(const std::string& name) {
  const std::unique_ptr<WaylandConnection> c = WaylandConnection::Open(name);
  if (!c) return std::nullopt;
  return c->offers();
}

}  // namespace vqr::platform
