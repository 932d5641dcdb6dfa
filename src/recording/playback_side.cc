/*
 * Decides at each viewer start whether to play back: with no file name from the callback it only
 * starts the viewer; otherwise it loads the recording, starts the viewer, then creates a Player
 * over the loaded data, starts its thread playing and publishes it under mu_. The buttons and
 * status readers take mu_ and act only while a player is published.
 */
#include "recording/playback_side.h"

namespace vqr::recording {

PlaybackSide::PlaybackSide(app::ViewerWindow& viewer, PlaybackTarget& target,
                           std::function<std::string()> playback_file)
    : viewer_(viewer), target_(target), playback_file_(std::move(playback_file)) {}

PlaybackSide::~PlaybackSide() { CloseViewer(); }

bool PlaybackSide::StartViewer() {
  const std::string file = playback_file_ ? playback_file_() : std::string();
  if (file.empty()) return viewer_.StartViewer();
  recording_ = LoadRecording(file);
  // recording_ holds the bytes the Player's span points into, so it stays set until the next
  // start; a failed load leaves the viewer unstarted.
  if (!recording_ || !viewer_.StartViewer()) return false;
  auto player = std::make_shared<Player>(recording_->data, target_);
  player->Start();
  player->RequestState(PlayerState::kPlaying);
  std::lock_guard lock(mu_);
  player_ = std::move(player);
  return true;
}

void PlaybackSide::CloseViewer() {
  // The player is taken out under mu_ but stopped outside it, so the thread join never holds up a
  // button waiting on mu_.
  std::shared_ptr<Player> player;
  {
    std::lock_guard lock(mu_);
    player = std::move(player_);
  }
  if (player) player->Stop();
  viewer_.CloseViewer();
}

void PlaybackSide::PlayBegin() {
  std::lock_guard lock(mu_);
  if (player_) player_->RequestState(PlayerState::kRewound);
}

bool PlaybackSide::PlayPause() {
  std::lock_guard lock(mu_);
  return player_ && player_->PlayPause();
}

bool PlaybackSide::PlayFast() {
  std::lock_guard lock(mu_);
  return player_ && player_->ToggleFastForward();
}

PlayerState PlaybackSide::state() const {
  std::lock_guard lock(mu_);
  return player_ ? player_->current_state() : PlayerState::kRewound;
}

bool PlaybackSide::fast_forward() const {
  std::lock_guard lock(mu_);
  return player_ && player_->fast_forward();
}

}  // namespace vqr::recording
