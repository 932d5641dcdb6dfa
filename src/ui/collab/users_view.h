// The users tab of the collaboration window: one row per participant with the master mark, name,
// direction, who controls it, its three rights, a disconnect cell and the time it joined. Clicks on
// the action cells and the two buttons below go to the owner's handler, which runs them off the Qt
// thread (they wait for acknowledgements). Qt thread.
#pragma once

#include <QWidget>
#include <functional>

#include "app/text_table.h"
#include "session/participant_table.h"
#include "session/rights_table.h"

class QPushButton;
class QTreeWidget;

namespace vqr::ui {

class UsersView : public QWidget {
  Q_OBJECT

 public:
  // `column` as session::UsersList numbers them; kMasterButton for the master button below.
  static constexpr int kMasterButton = -1;
  using Click = std::function<void(int32_t id, int column)>;

  UsersView(const app::TextTable& texts, QString title, QWidget* parent = nullptr);
  void set_click(Click click) { click_ = std::move(click); }

  void Refresh(const session::ParticipantTable& names, const session::RightsTable& rights,
               int32_t own_id);

  QTreeWidget* tree() const { return tree_; }

 private:
  void CellClicked(int32_t id, int column);

  const app::TextTable& texts_;
  const QString title_;
  QTreeWidget* tree_;
  QPushButton* disconnect_;
  QPushButton* master_;
  Click click_;
};

}  // namespace vqr::ui
