// TfBan: the ban list window. It lists the banned addresses as it opens and
// deletes the selected ones from the list; an emptied list is freed and the
// players window's ban button disabled. The file is written by the session's
// close and the program's end, not here.
#pragma once

#include "console/qel_form.h"

class QListWidget;
class QPushButton;

class TfBan : public QelForm {
 public:
  explicit TfBan(QWidget* parent = nullptr);

  QListWidget* lbBan = nullptr;  // one line per address, in list order
  QPushButton* btDelete = nullptr;

  void FormShow();
  void btDeleteClick();

 protected:
  void showEvent(QShowEvent* event) override;
};
