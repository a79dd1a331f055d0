// The weather edit dialog without Qt: what an area shows in the controls,
// which forms are refused and why, what a form stores (masked fields read as
// they are displayed), a load and store without change, and the list
// window's commands.
#include "console/state/weather_editing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dispatch/weather_areas.h"
#include "platform/utf16.h"
#include "support/fake_console.h"
#include "support/weather_support.h"

namespace {

// The expected indexes below rest on this order: 0 is the entry that keeps the current
// environment, 1 is rain.env and 2 is sun.env. Changing the list shifts every expected cbEnv.
const std::vector<std::u16string> kItems = WeatherEnvItems({u"rain.env", u"sun.env"});

// startMode keeps its default, which makes the area a local one. Several values are picked because
// their text differs from them: 12.345 shows as 12.35, -3.6 as -4, and SUN.ENV is matched to the
// list's sun.env. A test that needs an exact round trip has to replace these first.
MultWeatherArea LocalArea() {
  MultWeatherArea area;
  area.name = platform::ToWindows1251(u"Гроза");
  area.environment = u"SUN.ENV";
  area.radius = 1.5f;
  area.fadeRadius = 0.25f;
  area.direction = 90;
  area.speed = 12.345f;
  area.fadeInMode = kWeatherFadeInRoll;
  area.precipitationKind = 2;
  area.fadeInTime = u"12:30:00";
  area.airTemperature = -3.6f;
  area.precipitationDensity = 0.5f;
  area.adhesion = 0.25f;
  area.fogDistance = 1000;
  // Only six hex digits are significant here, so the expected 00FF00FF also proves the padding to
  // eight.
  area.fogColour1 = 0xFF00FF;
  area.fogColour2 = 0xABCDEF12;
  return area;
}

TEST(WeatherEditLoadTest, TheControlsShowTheAreaInTheirFormats) {
  WeatherEditForm form;
  // Filled in before the load, so that the later check can tell a field left alone from one that
  // was cleared.
  form.edtStartTime = u"01:02:03";
  WeatherEditLoad(form, LocalArea(), kItems);
  EXPECT_EQ(form.edtName, u"Гроза");
  EXPECT_EQ(form.cbType, 0);
  EXPECT_EQ(form.cbRollType, 1);
  EXPECT_EQ(form.cpPrecip, 2);
  EXPECT_EQ(form.cbEnv, 2) << "found without regard to case";
  EXPECT_EQ(form.cbEnvText, u"sun.env");
  EXPECT_EQ(form.edtAreaRadius, u"1.500");
  EXPECT_EQ(form.edtAreaFadeRadius, u"0.250");
  EXPECT_EQ(form.edtStartTime, u"01:02:03") << "a local area leaves the time range as it was";
  EXPECT_EQ(form.edtConditionFade, u"12:30:00");
  EXPECT_EQ(form.edtTemperature, u"-4");
  EXPECT_EQ(form.edtPrecipC, u"0.50");
  EXPECT_EQ(form.edtMoveDir, u"90");
  EXPECT_EQ(form.edtMoveVel, u"12.35");
  EXPECT_EQ(form.edtAdhesion, u"0.25");
  EXPECT_EQ(form.edtFogDist, u"1000");
  EXPECT_EQ(form.edtFogColour1, u"00FF00FF");
  EXPECT_EQ(form.edtFogColour2, u"ABCDEF12");
}

TEST(WeatherEditLoadTest, UnsetValuesShowEmptyAndAGlobalAreaItsTimeRange) {
  // Apart from the start mode, the times and one colour, the area keeps its defaults; these are
  // the unset values that must show as empty text and not as zeros.
  MultWeatherArea area;
  area.startMode = kWeatherStartOnTime;
  area.startTime = u"10:00:00";
  area.endTime = u"11:30:00";
  area.fogColour2 = 0x10;  // a colour shows without a fog distance
  WeatherEditForm form;
  // These two belong to a local area only. Loading a global area must leave them standing, just as
  // loading a local one leaves the time range.
  form.edtAreaRadius = u"7.000";
  form.edtMoveDir = u"45";
  WeatherEditLoad(form, area, kItems);
  EXPECT_EQ(form.cbType, 1);
  EXPECT_EQ(form.cbEnv, 0) << "no environment: keep the current one";
  EXPECT_EQ(form.cbEnvText, kWeatherKeepEnvironment);
  EXPECT_EQ(form.edtStartTime, u"10:00:00");
  EXPECT_EQ(form.edtEndTime, u"11:30:00");
  EXPECT_EQ(form.edtAreaRadius, u"7.000") << "the other kind's fields keep what they showed";
  EXPECT_EQ(form.edtMoveDir, u"45");
  EXPECT_EQ(form.edtTemperature, u"");
  EXPECT_EQ(form.edtPrecipC, u"");
  EXPECT_EQ(form.edtAdhesion, u"");
  EXPECT_EQ(form.edtFogDist, u"");
  EXPECT_EQ(form.edtFogColour1, u"");
  EXPECT_EQ(form.edtFogColour2, u"00000010");

  // Rounded half away from zero, and no "-0".
  for (const auto& [temperature, shown] :
       {std::pair{2.5f, u"3"}, {-2.5f, u"-3"}, {-0.4f, u"0"}, {0.0f, u"0"}, {-300.0f, u"-300"}}) {
    // The same form is loaded again on each pass, so the text must be replaced every time. For
    // example, -2.5 gives -3, while -0.4 rounds to zero and must lose its sign.
    area.airTemperature = temperature;
    WeatherEditLoad(form, area, kItems);
    EXPECT_EQ(form.edtTemperature, shown) << temperature;
  }
  // An environment the route no longer has, and modes the lists lack, select nothing.
  area.environment = u"gone.env";
  // Each of these three numbers has no entry in its list, and the load must answer with -1 and not
  // pass the number on as an index.
  area.startMode = 7;
  area.fadeInMode = 2;
  area.precipitationKind = 3;
  WeatherEditLoad(form, area, kItems);
  EXPECT_EQ(form.cbEnv, -1);
  EXPECT_EQ(form.cbType, -1);
  EXPECT_EQ(form.cbRollType, -1);
  EXPECT_EQ(form.cpPrecip, -1);
}

// A local area's form as the dialog reads its controls.
WeatherEditForm Displayed() {
  // Blanks and zeros stand here as a mask displays them, not as empty strings. Fields that are not
  // set, such as the fade radius, the speed and the kind, keep the form's own starting values,
  // which the checks accept as a local area.
  WeatherEditForm form;
  form.edtName = u"Туман";
  form.edtAreaRadius = u"2.5";
  form.edtConditionFade = u"00:00:00";
  form.edtTemperature = u"    ";
  form.edtPrecipC = u"0.00";
  form.edtAdhesion = u"0.00";
  form.edtMoveDir = u"   ";
  form.edtFogDist = u"    ";
  form.edtFogColour1 = u"00000000";
  form.edtFogColour2 = u"00000000";
  return form;
}

TEST(WeatherEditCheckTest, ALocalAreaNeedsARadiusAndABoundedDrift) {
  const MultWeatherArea local;
  MultWeatherArea global;
  global.startMode = kWeatherStartOnTime;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(WeatherEditForm&);
    // An empty text means that the form is accepted.
    std::u16string_view refusal;
  } cases[] = {
      {"as displayed", [](WeatherEditForm&) {}, {}},
      {"radius as it starts", [](WeatherEditForm& f) { f.edtAreaRadius = u"0000.000"; }, kWeatherRadiusRefusal},
      {"negative radius", [](WeatherEditForm& f) { f.edtAreaRadius = u"-1"; }, kWeatherRadiusRefusal},
      {"no number", [](WeatherEditForm& f) { f.edtAreaRadius = u"км"; }, kWeatherRadiusRefusal},
      {"endless radius", [](WeatherEditForm& f) { f.edtAreaRadius = u"1e999"; }, kWeatherRadiusRefusal},
      {"endless fade", [](WeatherEditForm& f) { f.edtAreaFadeRadius = u"1e999"; }, kWeatherRadiusRefusal},
      {"digits then text", [](WeatherEditForm& f) { f.edtAreaRadius = u"3km"; }, {}},
      {"radius before speed",
       [](WeatherEditForm& f) {
         // Both fields are wrong on purpose: only one refusal is returned, and the radius has to
         // be judged before the speed.
         f.edtAreaRadius = u"0";
         f.edtMoveVel = u"1e999";
       },
       kWeatherRadiusRefusal},
      {"endless speed", [](WeatherEditForm& f) { f.edtMoveVel = u"1e999"; }, kWeatherSpeedRefusal},
      {"too fast", [](WeatherEditForm& f) { f.edtMoveVel = u"1000.5"; }, kWeatherSpeedRefusal},
      {"fastest", [](WeatherEditForm& f) { f.edtMoveVel = u"-1000"; }, {}},
      {"direction beyond its mask", [](WeatherEditForm& f) { f.edtMoveDir = u"5000"; }, kWeatherDirectionRefusal},
      {"made global", [](WeatherEditForm& f) {
         // The form's kind outranks that of the area passed in, which is local. As a global area
         // the form needs no radius, so 0 is accepted.
         f.cbType = 1;
         f.edtAreaRadius = u"0";
       }, {}},
  };
  for (const Case& c : cases) {
    // A fresh form for each case keeps one change from leaking into the next.
    WeatherEditForm form = Displayed();
    c.change(form);
    EXPECT_EQ(CheckWeatherEditForm(form, local), c.refusal) << c.name;
  }
  // Without a selected kind the area's own decides.
  WeatherEditForm form = Displayed();
  // With no kind selected, the same form with radius 0 passes for the global area and is refused
  // for the local one.
  form.cbType = -1;
  form.edtAreaRadius = u"0";
  EXPECT_EQ(CheckWeatherEditForm(form, global), u"");
  EXPECT_EQ(CheckWeatherEditForm(form, local), kWeatherRadiusRefusal);
}

TEST(WeatherEditStoreTest, MaskedFieldsAreReadAsDisplayedAndBlanksMeanNotSet) {
  // Starting from a filled area makes the zeros and empty values below prove that the store
  // overwrote something.
  MultWeatherArea area = LocalArea();
  WeatherEditForm form = Displayed();
  // Index 0 is the entry that keeps the current environment, and it is stored as an empty name.
  form.cbEnv = 0;
  StoreWeatherEditForm(form, area);
  EXPECT_EQ(area.name, platform::ToWindows1251(u"Туман"));
  EXPECT_TRUE(area.environment.empty());
  EXPECT_EQ(area.radius, 2.5f);
  EXPECT_EQ(area.fadeRadius, 0) << "0000.000 stores no fade ring";
  EXPECT_EQ(area.fadeInTime, u"00:00:00");
  EXPECT_EQ(area.airTemperature, kAirTemperatureNotSet);
  // The same displayed text, 0.00, means "not set" for the density but a plain 0 for the adhesion.
  EXPECT_EQ(area.precipitationDensity, kPrecipitationDensityNotSet);
  EXPECT_EQ(area.adhesion, 0);
  EXPECT_EQ(area.direction, 0);
  EXPECT_EQ(area.speed, 0);
  EXPECT_EQ(area.fogDistance, 0);
  EXPECT_EQ(area.fogColour1, 0u);
  EXPECT_EQ(area.fogColour2, 0u);
  EXPECT_EQ(area.startMode, kWeatherStartArea);
  EXPECT_EQ(area.fadeInMode, kWeatherFadeInFade);
  EXPECT_EQ(area.precipitationKind, 0);

  // Typed zeros stay, since the fields are read as they are displayed.
  form.edtPrecipC = u"0.05";
  form.edtAdhesion = u"1.05";
  // The trailing blank is an unfilled mask position and must not spoil the number; the speed's
  // "m/s" is likewise ignored after 3.5.
  form.edtTemperature = u"-10 ";
  form.edtMoveDir = u"270";
  form.edtMoveVel = u"3.5 m/s";
  form.edtAreaFadeRadius = u"0.100";
  form.edtFogDist = u"250 ";
  form.edtFogColour1 = u"ff000000";  // two typed digits, then the mask's zeros
  form.edtFogColour2 = u"00A0B0C0";
  form.cbEnv = 1;
  // This form never went through a load and the store is not given the list, so the name can come
  // only from this text.
  form.cbEnvText = u"rain.env";
  StoreWeatherEditForm(form, area);
  EXPECT_EQ(area.precipitationDensity, 0.05f);
  EXPECT_EQ(area.adhesion, 1.05f);
  EXPECT_EQ(area.airTemperature, -10);
  EXPECT_EQ(area.direction, 270);
  EXPECT_EQ(area.speed, 3.5f);
  EXPECT_EQ(area.fadeRadius, 0.1f);
  EXPECT_EQ(area.fogDistance, 250);
  EXPECT_EQ(area.fogColour1, 0xFF000000u);
  EXPECT_EQ(area.fogColour2, 0xA0B0C0u);
  EXPECT_EQ(area.environment, u"rain.env");

  // A global area keeps its drift and radii and takes the time texts.
  form.cbType = 1;
  form.edtStartTime = u"08:00:00";
  form.edtEndTime = u"09:00:00";
  // The new speed and radius must be ignored for a global area; the 3.5 and 2.5 expected below are
  // left from the earlier stores into the same area.
  form.edtMoveVel = u"99";
  form.edtAreaRadius = u"9";
  // cbEnvText still holds rain.env, so the empty result shows that the index decides whether the
  // text is used.
  form.cbEnv = -1;
  StoreWeatherEditForm(form, area);
  EXPECT_EQ(area.startMode, kWeatherStartOnTime);
  EXPECT_EQ(area.startTime, u"08:00:00");
  EXPECT_EQ(area.endTime, u"09:00:00");
  EXPECT_EQ(area.speed, 3.5f);
  EXPECT_EQ(area.radius, 2.5f);
  EXPECT_TRUE(area.environment.empty()) << "no selection: no environment";
}

TEST(WeatherEditStoreTest, SavingWithoutAChangeKeepsTheArea) {
  MultWeatherArea area = LocalArea();
  // The three replaced values survive the trip through text: 12.5 fits two decimals, where 12.345
  // would come back as 12.35; an unset temperature avoids the rounding of -3.6; and the name
  // already has the list's spelling.
  area.speed = 12.5f;
  area.airTemperature = kAirTemperatureNotSet;
  area.environment = u"sun.env";
  WeatherEditForm form;
  WeatherEditLoad(form, area, kItems);
  // The store works on a copy, leaving the original to compare with.
  MultWeatherArea stored = area;
  StoreWeatherEditForm(form, stored);
  EXPECT_EQ(stored.name, area.name);
  EXPECT_EQ(stored.environment, area.environment);
  EXPECT_EQ(stored.radius, area.radius);
  EXPECT_EQ(stored.fadeRadius, area.fadeRadius);
  EXPECT_EQ(stored.airTemperature, kAirTemperatureNotSet);
  EXPECT_EQ(stored.precipitationDensity, area.precipitationDensity);
  EXPECT_EQ(stored.adhesion, area.adhesion);
  EXPECT_EQ(stored.direction, area.direction);
  EXPECT_EQ(stored.speed, area.speed);
  EXPECT_EQ(stored.fogDistance, area.fogDistance);
  EXPECT_EQ(stored.fogColour1, area.fogColour1);
  EXPECT_EQ(stored.fogColour2, area.fogColour2);
  EXPECT_EQ(stored.fadeInMode, area.fadeInMode);
  EXPECT_EQ(stored.precipitationKind, area.precipitationKind);
}

// GoogleTest builds a new fixture for each test. The members are constructed in the order written
// and destroyed in reverse, so the list scope outlives the other two.
class WeatherWindowCommandsTest : public ::testing::Test {
 protected:
  testsupport::WeatherListScope list_;
  testsupport::FakeConsole console_;
  testsupport::RecordingWeatherNet net_;
};

TEST_F(WeatherWindowCommandsTest, AddedAreasTakeTheNextIdsAndOnlyPlacedOnesAreSent) {
  // The counter holds the next free id: the first area takes 20 itself, and the counter then moves
  // on.
  weatherAreaIdCounter = 20;
  auto global = std::make_unique<MultWeatherArea>();
  global->startMode = kWeatherStartOnTime;
  // Ownership passes into the call; the returned raw pointer is what the test uses afterwards to
  // reach the area.
  MultWeatherArea* first = AddNewWeatherArea(std::move(global));
  MultWeatherArea* second = AddNewWeatherArea(std::make_unique<MultWeatherArea>());
  // A null area is refused without using up an id, which is why the counter ends at 22 and not 23.
  EXPECT_EQ(AddNewWeatherArea(nullptr), nullptr);
  EXPECT_EQ(first->id, 20u);
  EXPECT_EQ(second->id, 21u);
  EXPECT_EQ(weatherAreaIdCounter, 22u);
  // New areas go to the end of the list, so the first one stays its head.
  EXPECT_EQ(weatherAreas, first);
  EXPECT_EQ(first->next, second);
  // Only the area that starts on time is announced when added; area 21 is local and not yet
  // placed, so it is silent. Take also empties the record, so each later check sees just the
  // messages sent since.
  EXPECT_EQ(net_.Take(), std::vector<std::string>{"Area 20 deleted 0 socket 0"});

  // Deleting an area that was never placed still tells the players.
  DeleteWeatherArea(second);
  EXPECT_EQ(net_.Take(), std::vector<std::string>{"Area 21 deleted 1 socket 0"});
  EXPECT_EQ(first->next, nullptr);
  // An edit sends the area again under its old id, with the deleted flag at 0.
  WeatherAreaEdited(*first);
  EXPECT_EQ(net_.Take(), std::vector<std::string>{"Area 20 deleted 0 socket 0"});
}

}  // namespace
