// The window at the very end of a session: that it ended, the brand picture, the brand's closing
// text, Close, and a link to the brand's web address (plus a "Powered by" link to the maker when
// the brand's address is not the maker's). Runs modally on the Qt thread.
#pragma once

#include <QDialog>
#include <set>

class QLabel;
class QPushButton;

namespace vqr::ui {

struct DialogEnvironment;
class RRButton;

// Control IDs of the two links.
inline constexpr int kBrandLinkId = 1001;
inline constexpr int kPoweredByLinkId = 1002;

class SessionEndedWindow : public QDialog {
 public:
  // `ended_text` is the first line (the SESSIONENDED text).
  SessionEndedWindow(const DialogEnvironment& env, const QString& ended_text,
                     QWidget* parent = nullptr);

  RRButton* link() const { return link_; }
  // nullptr when the brand's address is the maker's.
  RRButton* powered_by_link() const { return powered_by_; }
  QPushButton* close_button() const { return close_; }
  QLabel* closing_text() const { return closing_text_; }

 protected:
  // Drops the repeats of a key held down since before the window had the focus: only a fresh
  // press answers the window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  RRButton* link_;
  RRButton* powered_by_ = nullptr;
  QPushButton* close_;
  QLabel* closing_text_;
  std::set<int> pressed_here_;  // keys whose press this window saw
  std::set<int> held_before_;   // keys released here without a press: held from before
};

}  // namespace vqr::ui
