/*
 * Builds a small stay-on-top dialog with a drop-down list and an accept button, and keeps the
 * index of the picked item in chosen_. Fill comes before each showing and sets the list and
 * chosen_ together; after that the user's picks update chosen_ through cbPlayersChange.
 */
#include "console/player_select_dialog.h"

#include <QComboBox>
#include <QFont>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/owned_dialog.h"
#include "console/qt_text.h"

TfPlSelect::TfPlSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fPlSelect"));
  setWindowTitle(QStringLiteral("Выбор игрока"));
  setWindowFlags(DialogBorder(true));
  cbPlayers = new QComboBox(this);
  cbPlayers->setObjectName(QStringLiteral("cbPlayers"));
  cbPlayers->addItem(QStringLiteral("[НЕТ]"));
  cbPlayers->setCurrentIndex(0);
  cbPlayers->setMinimumWidth(180);
  btOK = new QPushButton(QStringLiteral("Выбрать"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  QFont bold = btOK->font();
  bold.setBold(true);
  btOK->setFont(bold);
  btOK->setDefault(true);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  // The user's choice only.
  connect(cbPlayers, &QComboBox::activated, this, [this] { cbPlayersChange(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cbPlayers);
  layout->addWidget(btOK, 0, Qt::AlignHCenter);
}

void TfPlSelect::Fill(const PlayerDialogChoice& players) {
  cbPlayers->clear();
  for (const std::u16string& item : players.items) cbPlayers->addItem(ToQString(item));
  cbPlayers->setCurrentIndex(players.chosen);
  // Read back from the box, not copied from players.chosen: with an empty list the box has no
  // current item and this gives -1.
  chosen_ = cbPlayers->currentIndex();
}

void TfPlSelect::cbPlayersChange() { chosen_ = cbPlayers->currentIndex(); }
