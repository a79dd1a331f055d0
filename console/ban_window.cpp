/*
 * Shows the shared ban list as one row per address and removes the selected rows from both the
 * list and the window. The rows are rebuilt at each show of the form, under banListMutex. Row
 * numbers double as list indices, so both must keep the same order.
 */
#include "console/ban_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>
#include <vector>

#include "console/owned_dialog.h"
#include "console/qt_text.h"
#include "net/ban_list.h"
#include "net/player_tables.h"

TfBan::TfBan(QWidget* parent) : QelForm("fBan", QStringLiteral("Бан-лист"), parent) {
  setWindowFlags(DialogBorder(true));
  lbBan = new QListWidget(this);
  lbBan->setObjectName(QStringLiteral("lbBan"));
  lbBan->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btDelete = new QPushButton(QStringLiteral("Удалить"), this);
  btDelete->setObjectName(QStringLiteral("btDelete"));
  connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbBan);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btDelete);
  layout->addLayout(buttons);
  resize(200, 260);
}

void TfBan::showEvent(QShowEvent* event) {
  QelForm::showEvent(event);
  // A restore from minimised is not the form's own show.
  if (!event->spontaneous()) FormShow();
}

void TfBan::FormShow() {
  lbBan->clear();
  std::lock_guard<std::mutex> lock(banListMutex);
  if (!banList) return;
  for (const std::uint32_t address : banList->addresses) {
    std::u16string line;
    // The lowest byte is written first: 0x0100007F gives the bytes 127, 0, 0 and 1.
    for (int octet = 0; octet < 4; ++octet) {
      if (octet > 0) line += u'.';
      line += FormatAddressByte(static_cast<std::uint8_t>(address >> (8 * octet)));
    }
    lbBan->addItem(ToQString(line));
  }
}

void TfBan::btDeleteClick() {
  if (!BanListPresent()) return;
  // Filled in ascending row order, which the backward walk below relies on.
  std::vector<std::uint32_t> indices;
  for (int row = 0; row < lbBan->count(); ++row)
    if (lbBan->item(row)->isSelected()) indices.push_back(static_cast<std::uint32_t>(row));
  UnbanAt(indices);
  // The lines go from the last to the first, as the entries did.
  for (auto index = indices.rbegin(); index != indices.rend(); ++index) delete lbBan->takeItem(static_cast<int>(*index));
  // Asked again because UnbanAt may have emptied the list.
  if (!BanListPresent()) PlayersWindow().SetBanButtonEnabled(false);
}
