// What the weather windows do, without Qt: the edit dialog's controls as
// texts and item indexes, filled from an area, checked and stored back; and
// the list window's add, edit and delete on the session's weather list with
// the messages that go with them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct MultWeatherArea;

inline constexpr std::u16string_view kWeatherKeepEnvironment = u"Не менять";
inline constexpr std::u16string_view kWeatherRadiusRefusal = u"Введите радиус области";
inline constexpr std::u16string_view kWeatherSpeedRefusal = u"Введите скорость движения";
inline constexpr std::u16string_view kWeatherDirectionRefusal = u"Введите направление движения";
inline constexpr std::u16string_view kWeatherDeleteQuestion = u"Удалить погодную область?";

// The dialog's controls, named as the dialog names them. A masked edit's
// text is the text it displays, blanks included, so an empty "9.99" field
// reads "0.00". An item index of -1: nothing selected.
struct WeatherEditForm {
  std::u16string edtName;
  std::int32_t cbType = 0;      // 0 "область" (local), 1 "глобальная"
  std::int32_t cbRollType = 0;  // 0 "fade", 1 "roll"
  std::int32_t cpPrecip = 0;    // 0 none, 1 snow, 2 rain
  std::int32_t cbEnv = 0;       // 0 "Не менять", then cbEnvItems
  std::u16string cbEnvText;     // the selected item's text
  std::u16string edtStartTime, edtEndTime;
  std::u16string edtConditionFade;
  std::u16string edtTemperature;
  std::u16string edtPrecipC;
  std::u16string edtAdhesion;
  std::u16string edtMoveDir;
  std::u16string edtMoveVel = u"0.00";
  std::u16string edtAreaRadius = u"0000.000";
  std::u16string edtAreaFadeRadius = u"0000.000";
  std::u16string edtFogDist;
  std::u16string edtFogColour1, edtFogColour2;
};

// The environment list's items: "Не менять", then the route's files.
std::vector<std::u16string> WeatherEnvItems(const std::vector<std::u16string>& envFiles);

// Fills the form from the area (WeatherEditLoad): the item of each mode, the
// environment item compared without regard to case (-1 when the list lacks
// it, 0 when the area has none), the name, the time range of a global area or
// the radii of a local one (the other kind's fields keep what they held), the
// fade-in time, temperature, density, a local area's drift, adhesion and fog.
void WeatherEditLoad(WeatherEditForm& form, const MultWeatherArea& area, const std::vector<std::u16string>& envItems);

// The whole form is checked before anything is stored; empty when it may be
// stored, else the refusal to show. A local area needs a radius above 0
// (checked first) and a finite fade radius, and may drift only at a finite
// speed and heading within the drift bounds.
std::u16string_view CheckWeatherEditForm(const WeatherEditForm& form, const MultWeatherArea& area);
// Stores a checked form into the area: the kind, fade mode and precipitation
// (a list without selection keeps the area's value), the environment (none
// for item 0 or no selection), the name, a global area's time texts or a
// local area's radii and drift, and the fade-in time, temperature (blank: not
// set), density ("0.00" or 0 and less: not set), adhesion ("0.00": not set),
// fog distance and colours (hexadecimal).
void StoreWeatherEditForm(const WeatherEditForm& form, MultWeatherArea& area);

// Add closed with OK: the area takes the next id, is appended to the
// session's list and, when it is placed (a global one always is), sent to
// every player. Returns the listed area.
MultWeatherArea* AddNewWeatherArea(std::unique_ptr<MultWeatherArea> area);
// Edit closed with OK: a placed area is sent again to every player; one that
// the edit leaves unplaced is taken from them with the deleted message.
void WeatherAreaEdited(const MultWeatherArea& area);
// Delete answered Yes: the deleted message to every player (placed or not),
// then the area is unlinked and freed.
void DeleteWeatherArea(MultWeatherArea* area);
