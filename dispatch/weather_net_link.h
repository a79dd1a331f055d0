// What the weather areas ask of the network layer above them: the two
// weather messages, each method named after its builder. The session installs
// the network's link when a route opens; without one nothing is sent, as when
// no server runs. Neither message wakes the network thread.
#pragma once

#include <cstdint>

struct MultWeatherArea;

class WeatherNetLink {
 public:
  virtual ~WeatherNetLink() = default;

  // 0x4634, the area's text or its deletion, to socket, or to every ready player when 0.
  virtual void SendWeatherArea(const MultWeatherArea& area, bool deleted, std::uint32_t socket) {}
  // 0x4635, the area's position, to every ready player.
  virtual void SendWeatherAreaPosition(const MultWeatherArea& area) {}
};

WeatherNetLink& WeatherNet();
// nullptr restores the link that sends nothing.
void SetWeatherNetLink(WeatherNetLink* link);
