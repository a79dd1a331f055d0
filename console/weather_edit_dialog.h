// TWeatherEdit: the modal dialog in which one weather area is edited. It
// shows the area's values, and on Save checks the whole form and stores it
// into the live record (console/state/weather_editing does both); a refused
// form shows why and the dialog stays, with nothing stored.
#pragma once

#include <QDialog>

#include "console/state/weather_editing.h"

class QComboBox;
class QLineEdit;
class QPushButton;
struct MultWeatherArea;

class TWeatherEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TWeatherEdit(QWidget* parent = nullptr);

  // Fills the controls from the area and remembers it; the environment list
  // is the open route's.
  void WeatherEditLoad(MultWeatherArea* area);
  // The area being edited, null when none.
  MultWeatherArea* EditedArea() const { return area_; }
  // The controls as the form model holds them.
  WeatherEditForm Form() const;

  QLineEdit* edtName = nullptr;
  QComboBox* cbType = nullptr;
  QComboBox* cbRollType = nullptr;
  QComboBox* cpPrecip = nullptr;
  QComboBox* cbEnv = nullptr;
  QLineEdit* edtStartTime = nullptr;
  QLineEdit* edtEndTime = nullptr;
  QLineEdit* edtConditionFade = nullptr;
  QLineEdit* edtTemperature = nullptr;
  QLineEdit* edtPrecipC = nullptr;
  QLineEdit* edtAdhesion = nullptr;
  QLineEdit* edtMoveDir = nullptr;
  QLineEdit* edtMoveVel = nullptr;
  QLineEdit* edtAreaRadius = nullptr;
  QLineEdit* edtAreaFadeRadius = nullptr;
  QLineEdit* edtFogDist = nullptr;
  QLineEdit* edtFogColour1 = nullptr;
  QLineEdit* edtFogColour2 = nullptr;
  QPushButton* btSave = nullptr;    // modal result OK, unless the form is refused
  QPushButton* btCancel = nullptr;  // modal result Cancel

  void btSaveClick();

 private:
  void ShowForm(const WeatherEditForm& form);

  MultWeatherArea* area_ = nullptr;
};
