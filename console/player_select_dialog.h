// TfPlSelect: the player selector, which chooses the driver a player is to
// help ("[НЕТ]": nobody). The player menu fills it and shows it modally;
// Escape cancels (the dialog's own key handling, also from its controls).
#pragma once

#include <QDialog>
#include <cstdint>

#include "net/player_tables.h"

class QComboBox;
class QPushButton;

class TfPlSelect : public QDialog {
 public:
  explicit TfPlSelect(QWidget* parent = nullptr);

  QComboBox* cbPlayers = nullptr;
  QPushButton* btOK = nullptr;  // modal result OK

  // The items (FillPlayerSelector's) with the chosen one selected.
  void Fill(const PlayerDialogChoice& players);
  // The item chosen by the user's last change or by the fill; -1 none.
  std::int32_t Chosen() const { return chosen_; }
  void cbPlayersChange();

 private:
  std::int32_t chosen_ = -1;
};
