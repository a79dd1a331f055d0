/*
 * Builds the weather editing dialog and moves values between its controls and a WeatherEditForm.
 * Loading an area reads the controls into a form, lets the free WeatherEditLoad fill it from the
 * area and shows the result; saving reads the controls again, checks the form and stores it in the
 * same area. The dialog keeps a plain pointer to that area and does not own it, so the caller must
 * keep the area alive while it is loaded and load null afterwards. Form and ShowForm have to cover
 * the same fields, or an edit would be lost on the way.
 */
#include "console/weather_edit_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "console/message_box.h"
#include "dispatch/weather_areas.h"
#include "route/msts/console_link.h"

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// QString::utf16() returns 16-bit units under another type, hence the cast. The size is in the
// same units on both sides, so characters outside the basic plane keep both halves.
std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The form's edit masks in Qt's letters: a digit that may be left out is
// "9" there and "0" here, a sign or digit "#" in both, a letter or digit
// "a" there and "n" here. After the ";" comes the blank character; the
// literals are kept in the text as the form keeps them.
constexpr const char* kTimeMask = "00:00:00;0";         // 99:99:99;1;0
// The blank here is a space, not a zero, so an unfilled position stays visibly empty: "-5" is held
// as "-5  ", four characters wide.
constexpr const char* kTemperatureMask = "#000; ";      // #999;1;
constexpr const char* kFactorMask = "0.00;0";           // 9.99;1;0
constexpr const char* kDirectionMask = "000; ";         // 999;1;
constexpr const char* kFogDistanceMask = "0000; ";      // 9999;1;
constexpr const char* kColourMask = "nnnnnnnn;0";       // aaaaaaaa;1;0

// The text a masked edit shows, blanks included: its own text would drop
// every character equal to the blank, typed zeros among them.
std::u16string MaskedText(const QLineEdit* edit) { return FromQString(edit->displayText()); }

}  // namespace

TWeatherEdit::TWeatherEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WeatherEdit"));
  setWindowTitle(QStringLiteral("Редактирование погоды"));

  // The mask is set before the text, so the text is fitted to it. An empty text leaves just blanks
  // and separators: a time field starts as "00:00:00" and a factor as "0.00". A null mask makes a
  // free text field.
  const auto edit = [this](const char* name, const char* mask, const QString& text = {}) {
    auto* line = new QLineEdit(this);
    line->setObjectName(QString::fromLatin1(name));
    if (mask) line->setInputMask(QString::fromLatin1(mask));
    line->setText(text);
    return line;
  };
  const auto list = [this](const char* name, const QStringList& items) {
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    box->setCurrentIndex(items.isEmpty() ? -1 : 0);
    return box;
  };

  edtName = edit("edtName", nullptr);
  // The position of each entry in these lists is its value, as the form carries indexes: for
  // precipitation 0 is none, 1 snow and 2 rain. Reordering the entries would change what is loaded
  // and saved.
  cbType = list("cbType", {QStringLiteral("область"), QStringLiteral("глобальная")});
  cbRollType = list("cbRollType", {QStringLiteral("fade"), QStringLiteral("roll")});
  cpPrecip = list("cpPrecip", {QStringLiteral("нет"), QStringLiteral("снег"), QStringLiteral("дождь")});
  // A starting entry only; WeatherEditLoad replaces the list with the one for the route.
  cbEnv = list("cbEnv", {ToQString(kWeatherKeepEnvironment)});
  edtStartTime = edit("edtStartTime", kTimeMask);
  edtEndTime = edit("edtEndTime", kTimeMask);
  edtConditionFade = edit("edtConditionFade", kTimeMask);
  edtTemperature = edit("edtTemperature", kTemperatureMask);
  edtPrecipC = edit("edtPrecipC", kFactorMask);
  edtAdhesion = edit("edtAdhesion", kFactorMask);
  edtMoveDir = edit("edtMoveDir", kDirectionMask);
  edtMoveVel = edit("edtMoveVel", nullptr, QStringLiteral("0.00"));
  edtAreaRadius = edit("edtAreaRadius", nullptr, QStringLiteral("0000.000"));
  edtAreaFadeRadius = edit("edtAreaFadeRadius", nullptr, QStringLiteral("0000.000"));
  edtFogDist = edit("edtFogDist", kFogDistanceMask);
  edtFogColour1 = edit("edtFogColour1", kColourMask);
  edtFogColour2 = edit("edtFogColour2", kColourMask);

  btSave = new QPushButton(QStringLiteral("Сохранить"), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  btSave->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  // Save goes through btSaveClick rather than straight to accept(), so a refused form can keep the
  // dialog open. Cancel needs no check.
  connect(btSave, &QPushButton::clicked, this, &TWeatherEdit::btSaveClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  int row = 0;
  // Adds one line to the grid: a label and a control, and optionally a second pair in columns 2
  // and 3. The row counter is captured by reference and moves on with each call, so the order of
  // the calls is the order on screen.
  const auto add = [&](const QString& label, QWidget* first, const QString& between = {}, QWidget* second = nullptr) {
    grid->addWidget(new QLabel(label, this), row, 0);
    grid->addWidget(first, row, 1);
    if (second) {
      grid->addWidget(new QLabel(between, this), row, 2);
      grid->addWidget(second, row, 3);
    }
    ++row;
  };
  add(QStringLiteral("Имя"), edtName);
  add(QStringLiteral("Тип"), cbType, QStringLiteral("Смена"), cbRollType);
  add(QStringLiteral("Осадки"), cpPrecip, QStringLiteral("Env-файл"), cbEnv);
  add(QStringLiteral("Время начала"), edtStartTime, QStringLiteral("окончания"), edtEndTime);
  add(QStringLiteral("Время смены"), edtConditionFade, QStringLiteral("Температура"), edtTemperature);
  add(QStringLiteral("Коэффициент осадков"), edtPrecipC, QStringLiteral("Сцепление"), edtAdhesion);
  add(QStringLiteral("Направление движения"), edtMoveDir, QStringLiteral("Скорость"), edtMoveVel);
  add(QStringLiteral("Радиус области(км)"), edtAreaRadius, QStringLiteral("+"), edtAreaFadeRadius);
  add(QStringLiteral("Туман, расстояние"), edtFogDist);
  add(QStringLiteral("цвет"), edtFogColour1, QStringLiteral("цвет"), edtFogColour2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btSave);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // Ties the dialog's size to its contents, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Null makes the dialog forget the area without touching the controls; btSaveClick then has
// nothing to store into.
void TWeatherEdit::WeatherEditLoad(MultWeatherArea* area) {
  area_ = area;
  if (area == nullptr) return;
  // The same list fills the box and goes to the loader, so an index the loader picks refers to the
  // same entry in the box.
  const std::vector<std::u16string> items = WeatherEnvItems(weatherEnvFiles);
  {
    const QSignalBlocker blocker(cbEnv);
    cbEnv->clear();
    for (const std::u16string& item : items) cbEnv->addItem(ToQString(item));
  }
  // The call below needs its leading "::", since the plain name would find this member function.
  // The box must already be filled when the form is shown, because an index beyond its entries
  // would select nothing.
  WeatherEditForm form = Form();
  ::WeatherEditLoad(form, *area, items);
  ShowForm(form);
}

WeatherEditForm TWeatherEdit::Form() const {
  WeatherEditForm form;
  form.edtName = FromQString(edtName->text());
  form.cbType = cbType->currentIndex();
  form.cbRollType = cbRollType->currentIndex();
  form.cpPrecip = cpPrecip->currentIndex();
  // Both the index and the text of the chosen entry are passed on.
  form.cbEnv = cbEnv->currentIndex();
  form.cbEnvText = FromQString(cbEnv->currentText());
  // With "0" as the blank, text() would turn a time of 08:30:00 into "8:3:", so masked fields are
  // read as displayed. The unmasked speed and radius fields below use text().
  form.edtStartTime = MaskedText(edtStartTime);
  form.edtEndTime = MaskedText(edtEndTime);
  form.edtConditionFade = MaskedText(edtConditionFade);
  form.edtTemperature = MaskedText(edtTemperature);
  form.edtPrecipC = MaskedText(edtPrecipC);
  form.edtAdhesion = MaskedText(edtAdhesion);
  form.edtMoveDir = MaskedText(edtMoveDir);
  form.edtMoveVel = FromQString(edtMoveVel->text());
  form.edtAreaRadius = FromQString(edtAreaRadius->text());
  form.edtAreaFadeRadius = FromQString(edtAreaFadeRadius->text());
  form.edtFogDist = MaskedText(edtFogDist);
  form.edtFogColour1 = MaskedText(edtFogColour1);
  form.edtFogColour2 = MaskedText(edtFogColour2);
  return form;
}

void TWeatherEdit::ShowForm(const WeatherEditForm& form) {
  edtName->setText(ToQString(form.edtName));
  cbType->setCurrentIndex(form.cbType);
  cbRollType->setCurrentIndex(form.cbRollType);
  cpPrecip->setCurrentIndex(form.cpPrecip);
  cbEnv->setCurrentIndex(form.cbEnv);
  // Pairs each edit with a pointer to its text, which avoids copying the strings. The first
  // element spells out std::pair because the type of the braced list is deduced from it.
  for (const auto& [edit, text] : {std::pair{edtStartTime, &form.edtStartTime},
                                   {edtEndTime, &form.edtEndTime},
                                   {edtConditionFade, &form.edtConditionFade},
                                   {edtTemperature, &form.edtTemperature},
                                   {edtPrecipC, &form.edtPrecipC},
                                   {edtAdhesion, &form.edtAdhesion},
                                   {edtMoveDir, &form.edtMoveDir},
                                   {edtMoveVel, &form.edtMoveVel},
                                   {edtAreaRadius, &form.edtAreaRadius},
                                   {edtAreaFadeRadius, &form.edtAreaFadeRadius},
                                   {edtFogDist, &form.edtFogDist},
                                   {edtFogColour1, &form.edtFogColour1},
                                   {edtFogColour2, &form.edtFogColour2}})
    edit->setText(ToQString(*text));
}

void TWeatherEdit::btSaveClick() {
  if (area_ == nullptr) return;
  // The controls are read once, so the values checked are exactly the values stored.
  const WeatherEditForm form = Form();
  // An empty result means the form is accepted. Otherwise it is the message to show, and returning
  // before the store leaves the area unchanged and the dialog open.
  const std::u16string_view refusal = CheckWeatherEditForm(form, *area_);
  if (!refusal.empty()) {
    ShowMessageBox(this, ToQString(refusal), QStringLiteral("Ошибка"), mb::kOk);
    return;
  }
  StoreWeatherEditForm(form, *area_);
  // Ends exec() with Accepted, the result TWeather waits for before it updates its list.
  accept();
}
