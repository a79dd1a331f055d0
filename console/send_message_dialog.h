// TfSendMsg: sending a message to players.
#pragma once

#include "console/qel_form.h"

class TfSendMsg : public QelForm {
 public:
  explicit TfSendMsg(QWidget* parent = nullptr) : QelForm("fSendMsg", QStringLiteral("Отправить сообщение"), parent) {}
};
