// The viewer's toolbar: the skinned buttons chosen by the button mask, packed from the left, the
// round-rect record button and the status line. Commands go to the owner through one function;
// the toolbar itself only shows state (latched buttons, the depth caption, the status text).
//
// Qt thread. Lives inside the AttachedBar of a viewer window.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>

#include "app/text_table.h"
#include "view/viewer/toolbar_layout.h"

class QAbstractButton;
class QLabel;

namespace vqr::ui {

class RRButton;
class Skin;

class ViewerToolbar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRecordButton = 1099;
  static constexpr int kStatusLabel = 1010;

  // `skin` and `texts` must outlive the toolbar. `command` gets each click (the record button as
  // kRecordButton). Without `record` there is no record button.
  ViewerToolbar(const Skin& skin, const app::TextTable& texts, bool record,
                std::function<void(int32_t id)> command, QWidget* parent);

  // Shows exactly the buttons of `mask` (less the view-only bits; the service buttons only in a
  // service-client session) and sizes the toolbar; the layout tells the bar its size.
  view::ToolbarLayout ApplyButtonMask(uint32_t mask, bool view_only, bool service_client);
  uint32_t mask() const { return layout_.mask; }
  const view::ToolbarLayout& layout() const { return layout_; }

  // Null for a button the toolbar does not have.
  QAbstractButton* button(view::ToolbarButton id) const;
  RRButton* record_button() const { return record_; }
  void SetLatched(view::ToolbarButton id, bool latched);
  void SetButtonEnabled(view::ToolbarButton id, bool enabled);
  // The colour-depth button's caption for the showing side's depth; 0: none shows (not latched).
  void SetDepth(int depth_bits);
  int depth() const { return depth_; }
  void SetRecording(bool recording);
  bool recording() const { return recording_; }
  void SetStatus(const QString& text);
  QString status() const;

 private:
  std::map<view::ToolbarButton, QAbstractButton*> buttons_;
  RRButton* record_ = nullptr;
  QLabel* status_;
  view::ToolbarLayout layout_;
  int depth_ = -1;
  bool recording_ = false;
};

}  // namespace vqr::ui
