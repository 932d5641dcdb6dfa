/*
 * Runs one PipeWire capture stream on a thread loop of its own and hands each usable frame to a
 * callback. Start builds the loop, context, core and stream and registers State's static callbacks
 * with State as their data. It then connects, offering the formats from pipewire_params. Once a
 * format is settled, OnParamChanged records its size and asks for matching buffers, and OnProcess
 * delivers the newest buffer at each wake-up. Core errors and error or unconnected states lead to
 * End; the destructor stops the loop before anything is torn down.
 */
#include "platform/portal/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/buffer.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/portal/pipewire_params.h"

namespace vqr::platform {

// Kept behind a unique_ptr so its address stays fixed: the hooks and event tables are registered
// with PipeWire by address.
struct PipeWireStream::State {
  FrameHandler on_frame;
  EndHandler on_end;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook stream_listener{};
  spa_hook core_listener{};
  pw_stream_events stream_events{};
  pw_core_events core_events{};
  // Set on PipeWire's thread only.
  uint32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool ended = false;
  std::vector<Rect> damage;

  // A core error and a state change can both report one failure; the flag lets on_end run only
  // once.
  void End() {
    if (ended) return;
    ended = true;
    if (on_end) on_end();
  }

  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* s = static_cast<State*>(data);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) s->End();
  }

  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<State*>(data);
    // A null Format means the format was cleared, and nothing is stored then.
    if (id != SPA_PARAM_Format || param == nullptr) return;
    uint32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (vqr_pw_parse_format(param, &format, &width, &height) == 0 ||
        vqr_pw_format_is_ours(format) == 0 || width <= 0 || height <= 0) {
      return;
    }
    s->format = format;
    s->width = width;
    s->height = height;
    uint8_t buf[1024];
    const spa_pod* params[3];
    const int n = vqr_pw_buffer_params(buf, sizeof(buf), width, height, params);
    // Tells PipeWire the buffer count, size, stride and metadata wanted for this size.
    pw_stream_update_params(s->stream, params, static_cast<uint32_t>(n));
  }

  static void OnProcess(void* data) {
    auto* s = static_cast<State*>(data);
    // Only the newest frame matters: older ones queued behind it go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(s->stream)) {
      // With buffers A, B and C waiting, A and B are queued back as soon as a newer one is seen,
      // and only C is read.
      if (newest != nullptr) pw_stream_queue_buffer(s->stream, newest);
      newest = b;
    }
    if (newest == nullptr) return;
    spa_buffer* buffer = newest->buffer;
    const spa_data& d = buffer->datas[0];
    const int32_t stride = d.chunk != nullptr ? d.chunk->stride : 0;
    // The frame is passed on only if the mapped memory holds every row. For 1920 x 1080 at stride
    // 7680 and offset 0, maxsize must be at least 8294400; the product is taken in 64 bits so it
    // cannot wrap.
    if (d.data != nullptr && d.chunk != nullptr && d.chunk->size > 0 && s->width > 0 &&
        stride >= 4 * s->width &&
        static_cast<uint64_t>(d.chunk->offset) + static_cast<uint64_t>(stride) * s->height <=
            d.maxsize) {
      int32_t boxes[4 * 16];
      const int n = vqr_pw_damage(buffer, boxes, 16);
      // The vector is reused across frames; when vqr_pw_damage gives -1 nothing is added, and an
      // empty list means the whole frame.
      s->damage.clear();
      for (int i = 0; i < n; ++i) {
        const int32_t* b = boxes + 4 * i;
        // Turns width and height into exclusive right and bottom: the box 100, 200, 50, 40 becomes
        // 100, 200, 150, 240.
        s->damage.push_back({b[0], b[1], b[0] + b[2], b[1] + b[3]});
      }
      StreamFrame frame;
      frame.data = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
      frame.width = s->width;
      frame.height = s->height;
      frame.stride = stride;
      frame.damage = s->damage;
      s->on_frame(frame);
    }
    // The buffer goes back whether or not a frame was passed on, so PipeWire can fill it again.
    pw_stream_queue_buffer(s->stream, newest);
  }

  static void OnCoreError(void* data, uint32_t id, int, int, const char*) {
    // Errors about objects other than the core are ignored.
    if (id == PW_ID_CORE) static_cast<State*>(data)->End();
  }
};

std::unique_ptr<PipeWireStream> PipeWireStream::Start(int fd, uint32_t node, FrameHandler on_frame,
                                                      EndHandler on_end) {
  static std::once_flag init;
  // pw_init runs once per process, however many streams start.
  std::call_once(init, [] { pw_init(nullptr, nullptr); });
  std::unique_ptr<PipeWireStream> out(new PipeWireStream());
  out->state_ = std::make_unique<State>();
  State& s = *out->state_;
  s.on_frame = std::move(on_frame);
  s.on_end = std::move(on_end);
  s.loop = pw_thread_loop_new("vqr-pipewire", nullptr);
  if (s.loop == nullptr) {
    // On these paths the fd has not yet been handed to PipeWire, so it is closed here to keep
    // Start's promise.
    close(fd);
    return nullptr;
  }
  s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
  if (s.context == nullptr || pw_thread_loop_start(s.loop) < 0) {
    close(fd);
    return nullptr;
  }
  // The loop thread is already running, so the objects are built under its lock.
  pw_thread_loop_lock(s.loop);
  // pw_context_connect_fd takes `fd`, even when it fails.
  s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);
  bool ok = s.core != nullptr;
  if (ok) {
    s.core_events.version = PW_VERSION_CORE_EVENTS;
    s.core_events.error = &State::OnCoreError;
    pw_core_add_listener(s.core, &s.core_listener, &s.core_events, &s);
    s.stream = pw_stream_new(s.core, "vqr-screen",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    ok = s.stream != nullptr;
  }
  if (ok) {
    s.stream_events.version = PW_VERSION_STREAM_EVENTS;
    s.stream_events.state_changed = &State::OnStateChanged;
    s.stream_events.param_changed = &State::OnParamChanged;
    s.stream_events.process = &State::OnProcess;
    pw_stream_add_listener(s.stream, &s.stream_listener, &s.stream_events, &s);
    uint8_t buf[1024];
    const spa_pod* params[1];
    const int n = vqr_pw_format_params(buf, sizeof(buf), params);
    // AUTOCONNECT links the input to the given node; MAP_BUFFERS maps buffer memory so OnProcess
    // can read d.data directly.
    ok = pw_stream_connect(
             s.stream, PW_DIRECTION_INPUT, node,
             static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
             params, static_cast<uint32_t>(n)) == 0;
  }
  pw_thread_loop_unlock(s.loop);
  if (!ok) return nullptr;  // the destructor takes down what was made
  return out;
}

PipeWireStream::~PipeWireStream() {
  if (!state_) return;
  State& s = *state_;
  // Stopping the thread first keeps callbacks off State while its objects are destroyed, in
  // reverse order of creation.
  if (s.loop != nullptr) pw_thread_loop_stop(s.loop);
  if (s.stream != nullptr) pw_stream_destroy(s.stream);
  if (s.core != nullptr) pw_core_disconnect(s.core);
  if (s.context != nullptr) pw_context_destroy(s.context);
  if (s.loop != nullptr) pw_thread_loop_destroy(s.loop);
}

}  // namespace vqr::platform
