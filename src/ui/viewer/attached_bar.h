// The bar at the left edge of the viewer's picture that carries the viewer toolbar and an arrow
// button. It slides out of the way (a 15-pixel strip with the arrow stays) unless pinned open by
// the arrow or held open by the participant window; its background drags it up and down; while
// the connection is slow the arrow flashes orange-red.
//
// Qt thread. A child of the viewer window, laid over its picture; the window keeps it inside.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/text_table.h"

class QTimer;

namespace vqr::ui {

class RRButton;
class Skin;
class ViewerToolbar;

class AttachedBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArrowButton = 1004;
  static constexpr int kDefaultTop = 30;
  static constexpr int kFlashMs = 1000;

  // As for the ViewerToolbar, which the bar makes and owns.
  AttachedBar(const Skin& skin, const app::TextTable& texts, bool record,
              std::function<void(int32_t id)> command, QWidget* parent);

  ViewerToolbar* toolbar() const { return toolbar_; }
  RRButton* arrow() const { return arrow_; }

  // ApplyButtonMask of the toolbar, then the bar's own size and the arrow's place.
  void ApplyButtonMask(uint32_t mask, bool view_only, bool service_client);

  bool pinned() const { return pinned_; }
  // The arrow's click: pinned open or not, and the slide starts at once.
  void TogglePinned();
  // Held open while the participant window shows.
  void SetHeldOpen(bool held);
  // The connection is slow (the flash runs) or healthy again.
  void SetSlow(bool slow);
  bool flashing() const;
  bool flash_phase() const { return flash_phase_; }

  // The bar's top in the parent's coordinates, kept inside the parent.
  void SetTop(int top);
  // The parent was resized: the bar stays inside it.
  void KeepInside();
  // Where the bar rests when shown and when hidden.
  int shown_left() const { return 0; }
  int hidden_left() const;

  // One tick of the 20 ms slide and of the flash, for tests as well.
  void SlideTick();
  void FlashTick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ShowArrowCaption();
  void NormalArrowColours();

  ViewerToolbar* toolbar_;
  RRButton* arrow_;
  QTimer* slide_timer_;
  QTimer* flash_timer_;
  bool laid_out_ = false;
  bool pinned_ = false;
  bool held_open_ = false;
  bool slide_now_ = false;
  int rest_ticks_ = 0;  // since the bar last came to rest
  bool flash_phase_ = false;
  std::optional<int> grab_y_;  // the drag's grab point, bar coordinates
};

}  // namespace vqr::ui
