// The session recorder: appends every screen message (type 2) and cursor message (type 128) that
// this participant sends or receives, with its time, to a recording file, and saves the result as
// a plain recording or as a self-playing program (a copy of vqr_k with the recording and the
// trailer appended).
//
// Started without a name it writes a temporary working file (mkstemp in the temporary folder, mode
// 0600) and asks where to save it when it stops; a name ending in ".vq2" (any case) is saved as a
// plain recording, any other name as a self-playing program (mode 0700). Started with a name it
// writes that file directly (mode 0600, or 0700 with a program image) and appends the trailer
// when it stops. The temporary file is removed once saved or discarded.
//
// Threads: RecordMessage from the receiving thread and from every sending thread; Start and Stop
// from any thread (a button, the program's end). The recording lock serializes them, so records
// never interleave; no hook is called with it held, and Stop asks for the name after releasing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/subsystems.h"
#include "app/text_table.h"
#include "recording/recording_format.h"
#include "recording/standard_form.h"

namespace vqr::recording {

// The save dialog's choice: the two filters' texts, what was picked.
struct SaveQuestion {
  std::string self_playing_filter;  // RECEXE
  std::string plain_filter;         // RECVQ2
};

struct RecorderOptions {
  // The program copied in front of self-playing recordings (the running vqr_k); empty: none.
  std::string program_image;
  // Where the temporary working file goes; empty: $TMPDIR, else /tmp.
  std::string temp_folder;
  // Seconds on a clock that never goes back; empty: std::chrono::steady_clock.
  std::function<double()> monotonic_seconds;
  // The wall clock's local time; empty: LocalDateTimeNow.
  std::function<LocalDateTime()> local_time;
};

struct RecorderHooks {
  // Shows an error text as a system-modal error box titled with the application name; may be
  // empty (then nothing is shown).
  std::function<void(const std::string& text)> show_error;
  // The save dialog: the file name picked, std::nullopt when cancelled (the recording is then
  // discarded). Empty: every recording to the temporary file is discarded.
  std::function<std::optional<std::string>(const SaveQuestion&)> ask_save_name;
  // A recording started: make sure it begins with a whole picture (the refresh command while
  // viewing, a full refresh while showing). May be empty.
  std::function<void()> full_picture;
  // The recording flag changed (record button, " REC" in the status). May be empty.
  std::function<void(bool recording)> changed;
};

class Recorder final : public app::Recorder {
 public:
  Recorder(const app::TextTable& texts, RecorderOptions options, RecorderHooks hooks);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts recording into `name` (empty: the temporary working file), with the program image in
  // front when asked and available. False when the working file cannot be opened (the error was
  // shown) or a recording already runs.
  bool Start(const std::string& name, bool with_image);
  // Ends the recording: the end record, the save dialog for the temporary file, the trailer for
  // a named self-playing file. Nothing when no recording runs.
  void Stop();
  // Start with an empty name, or Stop: the record buttons.
  void Toggle();
  bool recording() const { return recording_.load(); }

  // A message passed: appended when recording and of type 2 or 128. A screen update in the
  // reference codec is appended in its standard form (recording/standard_form.h).
  void RecordMessage(int32_t type, std::string_view bytes);

  // app::Recorder
  bool IsRecording(const std::string& path) override;
  void StartRecording(const std::string& file_name) override { Start(file_name, true); }
  void StopRecording() override { Stop(); }

 private:
  struct Working {
    int fd = -1;
    bool with_image = false;
    uint64_t image_length = 0;
    bool temporary = false;
    std::string path;
    double start = 0;
  };
  double Now() const;
  void Error(const char* key, int error_number);
  // Saves the temporary working file under a name from the dialog.
  void Save(const Working& w);

  const app::TextTable& texts_;
  const RecorderOptions options_;
  const RecorderHooks hooks_;
  std::mutex lock_;  // the recording lock: guards working_ and every write to its file
  Working working_;
  std::unique_ptr<StandardForm> standard_;  // under the recording lock; new for every recording
  std::atomic<bool> recording_{false};
};

// Whether `name` ends in ".vq2", any case: such names are saved as plain recordings.
bool IsPlainRecordingName(std::string_view name);

}  // namespace vqr::recording
