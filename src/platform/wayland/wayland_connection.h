// One client connection to a Wayland compositor with the globals this program uses bound: the
// first output, the seat, the screen copy, virtual pointer, virtual keyboard and clipboard
// managers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/display_choice.h"

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_seat;
struct wl_shm;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_data_control_manager_v1;

namespace vqr::platform {

// Not thread-safe: one thread uses it at a time.
class WaylandConnection {
 public:
  // `name` empty: $WAYLAND_DISPLAY (else "wayland-0"). nullptr when the compositor cannot be
  // reached.
  static std::unique_ptr<WaylandConnection> Open(const std::string& name);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  wl_output* output() const { return output_; }
  wl_seat* seat() const { return seat_; }
  wl_shm* shm() const { return shm_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  uint32_t screencopy_version() const { return screencopy_version_; }
  zwlr_virtual_pointer_manager_v1* pointer_manager() const { return pointer_manager_; }
  uint32_t pointer_manager_version() const { return pointer_manager_version_; }
  zwp_virtual_keyboard_manager_v1* keyboard_manager() const { return keyboard_manager_; }
  zwlr_data_control_manager_v1* data_control() const { return data_control_; }
  const WaylandOffers& offers() const { return offers_; }
  // The seat's wl_seat capabilities (WL_SEAT_CAPABILITY_*).
  uint32_t seat_capabilities() const { return seat_capabilities_; }
  // The current mode of the first output in pixels; 0 when it did not say.
  int32_t output_width() const { return output_width_; }
  int32_t output_height() const { return output_height_; }

  // Sends what is queued and handles what the compositor sent, without waiting. False once the
  // connection failed.
  bool Pump();

 private:
  WaylandConnection() = default;
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, uint32_t name);
  static void OutputMode(void* data, wl_output* output, uint32_t flags, int32_t width,
                         int32_t height, int32_t refresh);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_output* output_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  uint32_t screencopy_version_ = 0;
  zwlr_virtual_pointer_manager_v1* pointer_manager_ = nullptr;
  uint32_t pointer_manager_version_ = 0;
  zwp_virtual_keyboard_manager_v1* keyboard_manager_ = nullptr;
  zwlr_data_control_manager_v1* data_control_ = nullptr;
  WaylandOffers offers_;
  uint32_t seat_capabilities_ = 0;
  int32_t output_width_ = 0;
  int32_t output_height_ = 0;
};

// What the compositor named `name` offers; nullopt when it cannot be reached.
std::optional<WaylandOffers> ProbeWaylandOffers(const std::string& name);

}  // namespace vqr::platform
