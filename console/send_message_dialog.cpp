#include "console/send_message_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QVBoxLayout>

#include "console/qt_text.h"
#include "net/player_messages.h"

namespace {

// A line break is two units on the wire (CR LF).
qsizetype WireUnits(const QString& plain) { return plain.size() + plain.count(QLatin1Char('\n')); }

}  // namespace

TfSendMsg::TfSendMsg(QWidget* parent) : QelForm("fSendMsg", QStringLiteral("Отправить сообщение"), parent) {
  // A dialog's border; it opens from the players window, which stays above
  // the others, and so it stays above them too.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
  Label1 = new QLabel(QStringLiteral("Получатель"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // A player's name is his own text.
  Label2->setTextFormat(Qt::PlainText);
  mmMsg = new QPlainTextEdit(this);
  mmMsg->setObjectName(QStringLiteral("mmMsg"));
  btSend = new QPushButton(QStringLiteral("Отправить"), this);
  btSend->setObjectName(QStringLiteral("btSend"));
  connect(btSend, &QPushButton::clicked, this, [this] { btSendClick(); });
  connect(mmMsg, &QPlainTextEdit::textChanged, this, [this] { KeepWithinLimit(); });

  auto* recipient = new QHBoxLayout;
  recipient->addWidget(Label1);
  recipient->addWidget(Label2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btSend);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(recipient);
  layout->addWidget(mmMsg, 1);
  layout->addLayout(buttons);
  resize(360, 220);
}

void TfSendMsg::ShowFor(std::uint32_t playerId, const std::u16string& name) {
  target_ = playerId;
  Label2->setText(ToQString(name));
  show();
  raise();
  activateWindow();
}

std::u16string TfSendMsg::MessageText() const {
  QString text = mmMsg->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQString(text);
}

void TfSendMsg::showEvent(QShowEvent* event) {
  QelForm::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfSendMsg::FormShow() { mmMsg->clear(); }

void TfSendMsg::btSendClick() {
  const std::u16string text = MessageText();
  if (text.empty()) return;
  SendChatMessage(target_, text);
  hide();
}

// What was typed or pasted beyond the limit goes again, from just before the
// cursor, where the insertion ended.
void TfSendMsg::KeepWithinLimit() {
  qsizetype excess = WireUnits(mmMsg->toPlainText()) - static_cast<qsizetype>(kMaxChatUnits);
  if (excess <= 0) return;
  QTextCursor cursor = mmMsg->textCursor();
  cursor.beginEditBlock();
  while (excess > 0 && cursor.position() > 0) {
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    excess -= WireUnits(cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    cursor.removeSelectedText();
  }
  cursor.endEditBlock();
  mmMsg->setTextCursor(cursor);
}
