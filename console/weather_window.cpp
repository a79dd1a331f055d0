/*
 * Lists the weather areas and starts adding, editing, deleting and placing them. Rows pair with
 * the weatherAreas chain by position, so the two must stay in the same order. The dialogs run
 * their own event loops, during which the areas can change; each handler therefore notes
 * listChanges_ beforehand and gives up if WeatherAreasChanged has raised it meanwhile.
 */
#include "console/weather_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "console/application.h"
#include "console/message_box.h"
#include "console/state/console_edit_modes.h"
#include "console/state/weather_editing.h"
#include "console/weather_edit_dialog.h"
#include "dispatch/weather_areas.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"

namespace {

// Area names are stored as Windows-1251 bytes and converted for display.
QString NameOf(const MultWeatherArea& area) {
  const std::u16string name = platform::FromWindows1251(area.name);
  return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

TWeather::TWeather(QWidget* parent) : QelForm("Weather", QStringLiteral("Погода"), parent) {
  // A dialog's border with the system menu and a minimise button; a window
  // of its own in the task bar.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  WeatherList = new QListWidget(this);
  WeatherList->setObjectName(QStringLiteral("WeatherList"));
  const auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  btAdd = button("btAdd", QStringLiteral("Добавить"));
  btEdit = button("btEdit", QStringLiteral("Изменить"));
  btrDelete = button("btrDelete", QStringLiteral("Удалить"));
  btPlace = button("btPlace", QStringLiteral("Разместить"));
  connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
  connect(btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
  connect(btrDelete, &QPushButton::clicked, this, [this] { btrDeleteClick(); });
  connect(btPlace, &QPushButton::clicked, this, [this] { btPlaceClick(); });

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btAdd, btEdit, btrDelete, btPlace}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WeatherList);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TWeather::ShowWeatherList() {
  WeatherList->clear();
  for (const MultWeatherArea* area = weatherAreas; area != nullptr; area = area->next)
    WeatherList->addItem(NameOf(*area));
  // Starts with no row chosen, so the buttons act on nothing until the user picks one.
  WeatherList->setCurrentRow(-1);
}

MultWeatherArea* TWeather::SelectedArea() const {
  const QListWidgetItem* item = WeatherList->currentItem();
  // An item can be current without being selected, so both are required.
  if (item == nullptr || !item->isSelected()) return nullptr;
  return GetWeatherAreaByIndex(weatherAreas, WeatherList->row(item));
}

void TWeather::btAddClick() {
  if (!WeatherEdit) return;
  // The draft belongs to this function until it is saved. Cancelling, or a change of the list,
  // frees it on return, by which time the dialog has been told to forget it.
  auto area = std::make_unique<MultWeatherArea>();
  WeatherAreaInit(*area);
  WeatherEdit->WeatherEditLoad(area.get());
  const unsigned changes = listChanges_;
  const bool saved = WeatherEdit->exec() == QDialog::Accepted;
  WeatherEdit->WeatherEditLoad(nullptr);
  if (!saved || changes != listChanges_) return;
  const MultWeatherArea* listed = AddNewWeatherArea(std::move(area));
  WeatherList->addItem(NameOf(*listed));
}

void TWeather::btEditClick() {
  MultWeatherArea* area = SelectedArea();
  if (area == nullptr || !WeatherEdit) return;
  const int row = WeatherList->currentRow();
  WeatherEdit->WeatherEditLoad(area);
  const unsigned changes = listChanges_;
  const bool saved = WeatherEdit->exec() == QDialog::Accepted;
  WeatherEdit->WeatherEditLoad(nullptr);
  // After a change the pointer may refer to a deleted area and the row to another one, so neither
  // is used.
  if (!saved || changes != listChanges_) return;
  WeatherList->item(row)->setText(NameOf(*area));
  WeatherAreaEdited(*area);
}

void TWeather::btrDeleteClick() {
  MultWeatherArea* area = SelectedArea();
  if (area == nullptr) return;
  const int row = WeatherList->currentRow();
  const unsigned changes = listChanges_;
  const QString question = QString::fromUtf16(kWeatherDeleteQuestion.data(), kWeatherDeleteQuestion.size());
  if (ShowMessageBox(this, question, QStringLiteral("Подтверждение"), mb::kYesNo) != mb::kIdYes) return;
  // Checked after the question is answered and before the row or the area is touched.
  if (changes != listChanges_) return;
  // takeItem gives up ownership of the item, so it has to be deleted here.
  delete WeatherList->takeItem(row);
  DeleteWeatherArea(area);
}

void TWeather::btPlaceClick() {
  MultWeatherArea* area = SelectedArea();
  // Only an area of this start mode can be placed; for others the button does nothing.
  if (area == nullptr || area->startMode != kWeatherStartArea) return;
  BeginPlaceWeatherArea(area);
  hide();
}

void TWeather::WeatherAreasChanged() {
  // Raised before the dialog is rejected, so a handler waiting in exec() finds the count
  // different, say 5 against its noted 4, and leaves its old pointer and row alone.
  ++listChanges_;
  if (WeatherEdit && WeatherEdit->isVisible()) WeatherEdit->reject();
  EndPlacementOfUnlistedWeatherArea();
  ShowWeatherList();
}
