// The question before this computer's screen is shared: the whole desktop ("Yes"), only the
// applications the user picks ("Share applications", which opens the application filter dialog),
// or nothing, leaving the session ("No"). Asked once per program run, when the first host toolbar
// opens and the settings ask for it.
//
// Lives on the Qt thread; not modal (the toolbar stays usable), always on top.
#pragma once

#include <QDialog>
#include <functional>

class QPushButton;

namespace vqr::app {
struct Settings;
}

namespace vqr::ui {

struct DialogEnvironment;

// The client area and the buttons' places, in pixels.
inline constexpr int kShareWarningWidth = 500;
inline constexpr int kShareWarningHeight = 150;

enum class ShareAnswer { kWholeDesktop, kApplications, kNothing };

// Whether the settings ask before sharing: the master's setting for the session master, the
// customers' setting for everyone else. A service client is never asked: nobody sits at an
// unattended computer to answer, and its owner agreed to be reached by installing the service.
bool ShareWarningWanted(const app::Settings& settings, bool is_session_master,
                        bool service_client = false);

class ShareWarning : public QDialog {
 public:
  // `answered` is told the answer once, after the dialog closed itself; closing it by other means
  // (the session ends) tells nothing.
  ShareWarning(const DialogEnvironment& env, std::function<void(ShareAnswer)> answered,
               QWidget* parent = nullptr);

  QPushButton* yes_button() const { return yes_; }
  QPushButton* applications_button() const { return applications_; }
  QPushButton* no_button() const { return no_; }

 private:
  void Answer(ShareAnswer answer);

  std::function<void(ShareAnswer)> answered_;
  QPushButton* yes_;
  QPushButton* applications_;
  QPushButton* no_;
};

}  // namespace vqr::ui
