// What the weather tests share: a network link that records every call, one
// line each, in order ("Area 3 deleted 0 socket 0", "Move 3 -1 0 12.5 -3"),
// installed for its lifetime; and a session's weather list that starts and
// ends empty with the id counter as it was.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dispatch/weather_areas.h"
#include "dispatch/weather_net_link.h"

namespace testsupport {

class RecordingWeatherNet final : public WeatherNetLink {
 public:
  RecordingWeatherNet() { SetWeatherNetLink(this); }
  ~RecordingWeatherNet() override { SetWeatherNetLink(nullptr); }
  RecordingWeatherNet(const RecordingWeatherNet&) = delete;
  RecordingWeatherNet& operator=(const RecordingWeatherNet&) = delete;

  std::vector<std::string> sent;

  void SendWeatherArea(const MultWeatherArea& area, bool deleted, std::uint32_t socket) override {
    sent.push_back("Area " + std::to_string(area.id) + " deleted " + std::to_string(deleted ? 1 : 0) + " socket " +
                   std::to_string(socket));
  }
  void SendWeatherAreaPosition(const MultWeatherArea& area) override {
    sent.push_back("Move " + std::to_string(area.id) + " " + std::to_string(area.tileX) + " " +
                   std::to_string(area.tileZ) + " " + Number(area.x) + " " + Number(area.z));
  }
  std::vector<std::string> Take() { return std::exchange(sent, {}); }

 private:
  static std::string Number(float v) {
    std::string text = std::to_string(v);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }
};

class WeatherListScope {
 public:
  WeatherListScope() : counter_(weatherAreaIdCounter) { FreeWeatherAreaList(weatherAreas); }
  ~WeatherListScope() {
    FreeWeatherAreaList(weatherAreas);
    weatherAreaIdCounter = counter_;
  }
  WeatherListScope(const WeatherListScope&) = delete;
  WeatherListScope& operator=(const WeatherListScope&) = delete;

 private:
  std::uint32_t counter_;
};

}  // namespace testsupport
