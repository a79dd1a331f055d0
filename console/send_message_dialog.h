// TfSendMsg: a text message to one player or to everybody. The players
// window and the player menu name the recipient and show it; sending a text
// that is not empty hides it, an empty one leaves it open. The text is held
// to kMaxChatUnits as it goes on the wire (a line break as CR LF), so that
// its message stays within the frame a player's program accepts.
#pragma once

#include <cstdint>
#include <string>

#include "console/qel_form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfSendMsg : public QelForm {
 public:
  explicit TfSendMsg(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;  // the recipient's name, or "Все"
  QPlainTextEdit* mmMsg = nullptr;
  QPushButton* btSend = nullptr;

  // Shows the dialog for the player (id 0 and "Все": everybody).
  void ShowFor(std::uint32_t playerId, const std::u16string& name);
  void SetTarget(std::uint32_t playerId) { target_ = playerId; }
  std::uint32_t Target() const { return target_; }
  // The memo's whole text as it is sent: lines joined by CR LF.
  std::u16string MessageText() const;

  void FormShow();
  void btSendClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void KeepWithinLimit();

  std::uint32_t target_ = 0;
};
