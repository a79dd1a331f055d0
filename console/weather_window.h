// TWeather: the weather areas window. It lists the session's areas by name,
// line i showing area i, and adds, edits, deletes and places them (the
// placement runs on the console's map). The commands' work on the list is
// console/state/weather_editing's.
#pragma once

#include "console/qel_form.h"

class QListWidget;
class QPushButton;
struct MultWeatherArea;

class TWeather : public QelForm {
 public:
  explicit TWeather(QWidget* parent = nullptr);

  QListWidget* WeatherList = nullptr;
  QPushButton* btAdd = nullptr;
  QPushButton* btEdit = nullptr;
  QPushButton* btrDelete = nullptr;
  QPushButton* btPlace = nullptr;

  void btAddClick();
  void btEditClick();
  void btrDeleteClick();
  void btPlaceClick();

  // The list changed under the window (emptied, or an area restored): the
  // lines follow it, an edit of an area gone is cancelled and its placement ends.
  void WeatherAreasChanged();

 private:
  void ShowWeatherList();
  MultWeatherArea* SelectedArea() const;

  // Counts the changes of the list under the window: an Add or Edit whose
  // dialog was open through one keeps nothing.
  unsigned listChanges_ = 0;
};
