// The weather edit dialog's load, check and store, and the weather window's
// commands on the session's list.
#include "console/state/weather_editing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "dispatch/weather_areas.h"
#include "dispatch/weather_net_link.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "platform/wide_format.h"
#include "route/msts/msts_tokenizer.h"

namespace {

// Moves a weather area's values into the edit dialog's texts and back, and applies add, edit and
// delete to the session's list and the network. WeatherEditLoad fills the form,
// CheckWeatherEditForm judges it and StoreWeatherEditForm parses it into the area. Storing does
// not repeat the check, so a form must pass it first. The list commands work on whole areas: a new
// one is listed before it is sent, and a deleted one is sent before it is freed.
constexpr std::u16string_view kMaskedZero = u"0.00";

// Empty text counts as blank too, since all_of is true for an empty range.
bool Blank(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return IsBlank(c); });
}

// The C runtime's conversions: leading blanks skipped, the first unit that
// does not belong ends the number.
float Number(std::u16string_view text) { return static_cast<float>(platform::ParseDouble(text)); }

// Rounded half away from zero, without a sign on a rounded zero.
std::u16string Rounded(float value) { return platform::FormatWide(u"%.0f", std::round(value) + 0.0); }

// With no type selected the area's own mode decides. The check and the store both ask here, so
// they agree on which fields matter.
bool Local(const WeatherEditForm& form, const MultWeatherArea& area) {
  return (form.cbType >= 0 ? form.cbType : area.startMode) == kWeatherStartArea;
}

template <typename Field>
void StoreIndex(std::int32_t index, Field& field) {
  // A negative index means no selection and leaves the field as it was.
  if (index >= 0) field = static_cast<Field>(index);
}

}  // namespace

std::vector<std::u16string> WeatherEnvItems(const std::vector<std::u16string>& envFiles) {
  // The fixed item takes index 0, so file number i of the route is item i + 1.
  std::vector<std::u16string> items{std::u16string(kWeatherKeepEnvironment)};
  items.insert(items.end(), envFiles.begin(), envFiles.end());
  return items;
}

void WeatherEditLoad(WeatherEditForm& form, const MultWeatherArea& area, const std::vector<std::u16string>& envItems) {
  // A mode above the last item is loaded as no selection, and StoreIndex then keeps the area's
  // value instead of replacing it with a listed one.
  form.cbType = area.startMode <= kWeatherStartOnTime ? area.startMode : -1;
  form.cbRollType = area.fadeInMode <= kWeatherFadeInRoll ? area.fadeInMode : -1;
  form.cpPrecip = area.precipitationKind <= 2 ? area.precipitationKind : -1;

  form.cbEnv = 0;
  if (!area.environment.empty()) {
    form.cbEnv = -1;
    // Starts at 1 so that the fixed first item is not taken for a file. With files a.env and
    // b.env, an area holding "B.ENV" selects item 2.
    for (std::size_t i = 1; i < envItems.size(); ++i) {
      if (platform::EqualsNoCase(envItems[i], area.environment)) {
        form.cbEnv = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  // The range test covers an empty item list, where item 0 has no text to copy.
  form.cbEnvText = form.cbEnv >= 0 && static_cast<std::size_t>(form.cbEnv) < envItems.size() ? envItems[form.cbEnv]
                                                                                               : std::u16string();
  form.edtName = platform::FromWindows1251(area.name);

  if (area.startMode == kWeatherStartOnTime) {
    form.edtStartTime = area.startTime;
    form.edtEndTime = area.endTime;
  } else if (area.startMode == kWeatherStartArea) {
    form.edtAreaRadius = platform::FormatWide(u"%0.3f", area.radius);
    form.edtAreaFadeRadius = platform::FormatWide(u"%0.3f", area.fadeRadius);
  }
  form.edtConditionFade = area.fadeInTime;
  // Shown in whole degrees, so a temperature of 12.6 loads as 13, and storing the untouched form
  // writes 13.
  form.edtTemperature = area.airTemperature == kAirTemperatureNotSet ? u"" : Rounded(area.airTemperature);
  // A density of 0 loads as "0.00", the same text as an empty masked field, and is stored back as
  // not set.
  form.edtPrecipC = area.precipitationDensity >= 0 ? platform::FormatWide(u"%0.2f", area.precipitationDensity) : u"";
  if (area.startMode == kWeatherStartArea) {
    form.edtMoveDir = Rounded(area.direction);
    form.edtMoveVel = platform::FormatWide(u"%0.2f", area.speed);
  }
  form.edtAdhesion = area.adhesion > 0 ? platform::FormatWide(u"%0.2f", area.adhesion) : u"";
  form.edtFogDist = area.fogDistance > 0 ? platform::FormatWide(u"%d", area.fogDistance) : u"";
  // Eight hexadecimal digits with leading zeros, read back in base 16: 0xFF becomes "000000FF". A
  // colour of 0 leaves the field empty.
  form.edtFogColour1 = area.fogColour1 != 0 ? platform::FormatWide(u"%08X", area.fogColour1) : u"";
  form.edtFogColour2 = area.fogColour2 != 0 ? platform::FormatWide(u"%08X", area.fogColour2) : u"";
}

std::u16string_view CheckWeatherEditForm(const WeatherEditForm& form, const MultWeatherArea& area) {
  // A global area has nothing to refuse here: its radius and drift fields are not stored.
  if (!Local(form, area)) return {};
  const float radius = Number(form.edtAreaRadius);
  // Written as a negated comparison so that NaN is refused as well. A negative fade radius passes
  // and is stored as 0.
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(Number(form.edtAreaFadeRadius)))
    return kWeatherRadiusRefusal;
  // The direction's mask keeps it within its bounds; a typed speed may not be.
  const float speed = Number(form.edtMoveVel);
  // Speed and direction are tested separately, each with 0 for the other, so that the refusal can
  // name the field at fault.
  if (!WeatherMovementValid(speed, 0)) return kWeatherSpeedRefusal;
  if (!WeatherMovementValid(0, Number(form.edtMoveDir))) return kWeatherDirectionRefusal;
  return {};
}

void StoreWeatherEditForm(const WeatherEditForm& form, MultWeatherArea& area) {
  const bool local = Local(form, area);
  StoreIndex(form.cbType, area.startMode);
  StoreIndex(form.cbRollType, area.fadeInMode);
  StoreIndex(form.cpPrecip, area.precipitationKind);
  // Takes the selected item's text from the form, so cbEnvText must be kept in step with cbEnv.
  area.environment = form.cbEnv > 0 ? form.cbEnvText : std::u16string();
  area.name = platform::ToWindows1251(form.edtName);
  // Only the fields of the chosen kind are written; the area keeps its old values for the other
  // kind.
  if (local) {
    area.radius = Number(form.edtAreaRadius);
    const float fadeRadius = Number(form.edtAreaFadeRadius);
    area.fadeRadius = fadeRadius > 0 ? fadeRadius : 0;
  } else {
    area.startTime = form.edtStartTime;
    area.endTime = form.edtEndTime;
  }
  area.fadeInTime = form.edtConditionFade;
  // Blank is tested before parsing because 0 is a real temperature and must stay distinct from not
  // set.
  area.airTemperature = Blank(form.edtTemperature) ? kAirTemperatureNotSet : Number(form.edtTemperature);
  if (form.edtPrecipC == kMaskedZero) {
    area.precipitationDensity = kPrecipitationDensityNotSet;
  } else {
    const float density = Number(form.edtPrecipC);
    area.precipitationDensity = density > 0 ? density : kPrecipitationDensityNotSet;
  }
  if (local) {
    area.direction = Number(form.edtMoveDir);
    area.speed = Number(form.edtMoveVel);
  }
  area.adhesion = form.edtAdhesion == kMaskedZero ? 0 : Number(form.edtAdhesion);
  area.fogDistance = Blank(form.edtFogDist) ? 0 : platform::ParseLong(form.edtFogDist);
  area.fogColour1 = platform::ParseULong(form.edtFogColour1.data(), form.edtFogColour1.size(), nullptr, 16);
  area.fogColour2 = platform::ParseULong(form.edtFogColour2.data(), form.edtFogColour2.size(), nullptr, 16);
}

MultWeatherArea* AddNewWeatherArea(std::unique_ptr<MultWeatherArea> area) {
  if (!area) return nullptr;
  area->id = weatherAreaIdCounter;
  // The counter stops at its maximum instead of wrapping round to 0.
  if (weatherAreaIdCounter != std::numeric_limits<std::uint32_t>::max()) ++weatherAreaIdCounter;
  // Ownership passes to the session's list here. The returned pointer is borrowed and is valid
  // until DeleteWeatherArea frees the area.
  MultWeatherArea* listed = AppendWeatherArea(area.release(), weatherAreas);
  if (IsWeatherAreaPlaced(*listed)) WeatherNet().SendWeatherArea(*listed, false, 0);
  return listed;
}

void WeatherAreaEdited(const MultWeatherArea& area) {
  // The second argument is the deleted flag, the one DeleteWeatherArea passes as true.
  WeatherNet().SendWeatherArea(area, !IsWeatherAreaPlaced(area), 0);
}

void DeleteWeatherArea(MultWeatherArea* area) {
  if (area == nullptr) return;
  // Sent first because the message is built from the area, which is gone after the two calls
  // below. The caller's pointer must not be used afterwards.
  WeatherNet().SendWeatherArea(*area, true, 0);
  RemoveWeatherArea(area, weatherAreas);
  WeatherAreaFree(area, true);
}
