// Draws the console's seven sprites as plain ACE files and its two sounds as
// PCM WAV files into the given folder (the program's working folder).
// Usage: make_console_assets <folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/console_sprites.h"

namespace {

namespace fs = std::filesystem;

struct Colour {
  double r, g, b;
};

constexpr Colour kBlack = {0, 0, 0};
constexpr Colour kWhite = {255, 255, 255};
constexpr Colour kDark = {25, 25, 25};
constexpr Colour kRed = {230, 30, 30};
constexpr Colour kYellow = {250, 205, 0};
constexpr Colour kGreen = {40, 215, 60};
constexpr Colour kLunarWhite = {235, 235, 235};

// An RGBA image drawn with shapes covered by 4 x 4 samples per pixel.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Paints colour where inside(x, y) holds (pixel centres at +0.5), over what is there.
  void Fill(const std::function<bool(double, double)>& inside, Colour colour, double opacity = 1.0) {
    for (int py = 0; py < height_; ++py) {
      for (int px = 0; px < width_; ++px) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) hits += inside(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4) ? 1 : 0;
        if (hits > 0) Over(px, py, colour, opacity * hits / 16.0);
      }
    }
  }

  struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
  };
  const Rgba& At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

 private:
  void Over(int x, int y, Colour c, double alpha) {
    Rgba& p = pixels_[static_cast<std::size_t>(y) * width_ + x];
    const double out = alpha + p.a * (1 - alpha);
    if (out <= 0) return;
    // Colour is kept unpremultiplied so that soft edges keep the shape's colour.
    p.r = (c.r * alpha + p.r * p.a * (1 - alpha)) / out;
    p.g = (c.g * alpha + p.g * p.a * (1 - alpha)) / out;
    p.b = (c.b * alpha + p.b * p.a * (1 - alpha)) / out;
    p.a = out;
  }

  int width_, height_;
  std::vector<Rgba> pixels_;
};

// Shapes in pixel coordinates of a canvas, y downward.
auto Disc(double cx, double cy, double radius) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}
auto Ring(double cx, double cy, double inner, double outer) {
  return [=](double x, double y) {
    const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d <= outer * outer && d >= inner * inner;
  };
}
auto Box(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}
// A convex polygon, its corners in either turning order.
auto Polygon(std::vector<std::array<double, 2>> corners) {
  return [corners](double x, double y) {
    int sign = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const auto& a = corners[i];
      const auto& b = corners[(i + 1) % corners.size()];
      const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
      const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
      if (s != 0 && sign != 0 && s != sign) return false;
      if (s != 0) sign = s;
    }
    return true;
  };
}

// ---- ACE writing: plain planar file, five channels R, G, B, mask, alpha ----

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t Byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

std::vector<std::uint8_t> AceBytes(const Canvas& canvas) {
  const auto width = static_cast<std::uint32_t>(canvas.width());
  const auto height = static_cast<std::uint32_t>(canvas.height());
  struct Channel {
    std::uint32_t bits, type;
  };
  // Types 3, 4 and 5 are red, green and blue; the reader takes colour by position.
  const std::array<Channel, 5> channels = {{{8, 3}, {8, 4}, {8, 5}, {1, 2}, {8, 6}}};
  std::vector<std::uint8_t> out;
  for (char c : std::string("SIMISA@@@@@@@@@@")) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, 1);
  PutU32(out, 0);  // flags: a plain planar image of one level
  PutU32(out, width);
  PutU32(out, height);
  PutU32(out, 0);
  PutU32(out, static_cast<std::uint32_t>(channels.size()));
  out.resize(168, 0);
  for (const Channel& channel : channels) {
    PutU32(out, channel.bits);
    PutU32(out, 0);
    PutU32(out, channel.type);
    PutU32(out, 0);
  }
  const std::uint32_t maskBytes = (width + 7) / 8;
  const std::uint32_t rowSize = 4 * width + maskBytes;
  const auto firstRow = static_cast<std::uint32_t>(out.size() + 4 * height);
  for (std::uint32_t y = 0; y < height; ++y) PutU32(out, firstRow + y * rowSize);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto py = static_cast<int>(y);
    for (int plane = 0; plane < 3; ++plane) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const Canvas::Rgba& p = canvas.At(static_cast<int>(x), py);
        out.push_back(Byte(plane == 0 ? p.r : plane == 1 ? p.g : p.b));
      }
    }
    std::vector<std::uint8_t> mask(maskBytes, 0);
    for (std::uint32_t x = 0; x < width; ++x)
      if (canvas.At(static_cast<int>(x), py).a >= 0.5) mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), mask.begin(), mask.end());
    for (std::uint32_t x = 0; x < width; ++x) out.push_back(Byte(canvas.At(static_cast<int>(x), py).a * 255));
  }
  return out;
}

// ---- The sprites ----

// sig.ace: per control mode a row, per aspect a column of 32-pixel cells; a
// signal head whose rim tells the mode and whose lamps tell the aspect.
Canvas SignalSheet() {
  constexpr int kCell = 32;
  Canvas canvas(kCell * static_cast<int>(kSigColumns), kCell * static_cast<int>(kSigRows));
  const std::array<Colour, 3> rims = {{{70, 70, 70}, kWhite, {40, 110, 255}}};  // closed, open, automatic
  struct Lamps {
    Colour top, bottom;
    bool two;
  };
  const std::array<Lamps, kSigColumns> aspects = {{
      {kRed, kRed, false},        // STOP
      {kRed, kLunarWhite, true},  // STOP_AND_PROCEED
      {kRed, kYellow, true},      // RESTRICTING
      {kYellow, kYellow, false},  // APPROACH_1
      {kYellow, kYellow, true},   // APPROACH_2
      {kYellow, kGreen, true},    // APPROACH_3
      {kGreen, kGreen, false},    // CLEAR_1
      {kGreen, kGreen, true},     // CLEAR_2
  }};
  for (std::size_t mode = 0; mode < rims.size(); ++mode) {
    for (std::size_t aspect = 0; aspect < aspects.size(); ++aspect) {
      const double cx = kCell * (aspect + 0.5);
      const double cy = kCell * (mode + 0.5);
      canvas.Fill(Disc(cx, cy, 15), rims[mode]);
      canvas.Fill(Disc(cx, cy, 12), kDark);
      const Lamps& lamps = aspects[aspect];
      if (lamps.two) {
        canvas.Fill(Disc(cx, cy - 5.5, 5), lamps.top);
        canvas.Fill(Disc(cx, cy + 5.5, 5), lamps.bottom);
      } else {
        canvas.Fill(Disc(cx, cy, 8), lamps.top);
      }
    }
  }
  return canvas;  // row 3 stays transparent
}

// circle.ace: a ring that marks what is hovered.
Canvas CircleSprite() {
  Canvas canvas(64, 64);
  canvas.Fill(Ring(32, 32, 24, 31), kBlack, 0.6);
  canvas.Fill(Ring(32, 32, 25.5, 29.5), {255, 170, 0});
  return canvas;
}

// arrow.ace: a white arrow with a black edge pointing to the top edge, so that
// the current colour tints it.
Canvas ArrowSprite() {
  Canvas canvas(64, 64);
  canvas.Fill(Polygon({{32, 1}, {63, 36}, {1, 36}}), kBlack);
  canvas.Fill(Box(19, 34, 45, 63), kBlack);
  canvas.Fill(Polygon({{32, 7}, {56, 33}, {8, 33}}), kWhite);
  canvas.Fill(Box(23, 32, 41, 60), kWhite);
  return canvas;
}

// platf.ace: a platform on the left, a siding on the right.
Canvas PlatformSprite() {
  Canvas canvas(64, 32);
  canvas.Fill(Box(2, 2, 30, 30), {40, 50, 90});
  canvas.Fill(Box(4, 4, 28, 28), {110, 130, 190});
  canvas.Fill(Box(4, 4, 28, 8), kWhite);
  canvas.Fill(Box(34, 2, 62, 30), {90, 70, 20});
  canvas.Fill(Box(36, 4, 60, 28), {200, 160, 60});
  canvas.Fill(Box(41, 4, 44, 28), {60, 45, 15});
  canvas.Fill(Box(52, 4, 55, 28), {60, 45, 15});
  return canvas;
}

// finish.ace: a chequered flag for the end of a path.
Canvas FinishSprite() {
  Canvas canvas(64, 32);
  canvas.Fill(Box(0, 0, 64, 32), kBlack);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 8; ++column)
      if ((row + column) % 2 == 0) canvas.Fill(Box(column * 8 + 1, row * 8 + 1, column * 8 + 7, row * 8 + 7), kWhite);
  return canvas;
}

// person.ace: a player's figure, head and shoulders to the feet.
Canvas PersonSprite() {
  Canvas canvas(32, 64);
  const Colour body = {220, 50, 50};
  canvas.Fill(Disc(16, 10, 9), kBlack);
  canvas.Fill(Polygon({{8, 20}, {24, 20}, {31, 50}, {1, 50}}), kBlack);
  canvas.Fill(Box(6, 48, 26, 63), kBlack);
  canvas.Fill(Disc(16, 10, 7), body);
  canvas.Fill(Polygon({{9.5, 22}, {22.5, 22}, {28.5, 48}, {3.5, 48}}), body);
  canvas.Fill(Box(8, 47, 15, 61), body);
  canvas.Fill(Box(17, 47, 24, 61), body);
  return canvas;
}

// points.ace: start marker top-left, end marker top-right; the lower half is empty.
Canvas PointsSprite() {
  Canvas canvas(128, 128);
  canvas.Fill(Disc(32, 32, 29), kBlack);
  canvas.Fill(Disc(32, 32, 26), {30, 170, 60});
  canvas.Fill(Polygon({{22, 16}, {48, 32}, {22, 48}}), kWhite);
  canvas.Fill(Disc(96, 32, 29), kBlack);
  canvas.Fill(Disc(96, 32, 26), {215, 40, 40});
  canvas.Fill(Box(82, 18, 110, 46), kWhite);
  return canvas;
}

// ---- Sounds: 16-bit mono PCM ----

constexpr std::uint32_t kSampleRate = 22050;

// Scaled to a common peak, so that overlapping strikes never clip.
std::vector<std::uint8_t> WavBytes(std::vector<double> samples) {
  double peak = 0;
  for (double s : samples) peak = std::max(peak, std::abs(s));
  if (peak > 0)
    for (double& s : samples) s *= 0.8 / peak;
  const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> out;
  for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, 36 + dataBytes);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, 1);  // mono
  PutU32(out, kSampleRate);
  PutU32(out, 2 * kSampleRate);
  PutU16(out, 2);
  PutU16(out, 16);
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, dataBytes);
  for (double s : samples) {
    const auto value = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
    PutU16(out, static_cast<std::uint16_t>(value));
  }
  return out;
}

// A struck bell tone: fundamental and two partials, decaying.
void AddStrike(std::vector<double>& samples, double start_s, double frequency_hz, double length_s, double volume) {
  const auto first = static_cast<std::size_t>(start_s * kSampleRate);
  const auto count = static_cast<std::size_t>(length_s * kSampleRate);
  if (samples.size() < first + count) samples.resize(first + count, 0.0);
  constexpr double kTwoPi = 6.283185307179586;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double attack = std::min(1.0, t / 0.004);
    const double envelope = attack * std::exp(-4.5 * t / length_s) * (1 - t / length_s);
    const double tone = std::sin(kTwoPi * frequency_hz * t) + 0.35 * std::sin(kTwoPi * 2.76 * frequency_hz * t) +
                        0.15 * std::sin(kTwoPi * 5.4 * frequency_hz * t);
    samples[first + i] += volume * envelope * tone / 1.5;
  }
}

// doorbell.wav: ding-dong.
std::vector<double> DoorbellSound() {
  std::vector<double> samples;
  AddStrike(samples, 0.0, 659.25, 0.9, 0.7);
  AddStrike(samples, 0.45, 523.25, 1.1, 0.7);
  return samples;
}

// Ring.wav: an alarm bell, a quick run of strikes.
std::vector<double> RingSound() {
  std::vector<double> samples;
  for (int i = 0; i < 12; ++i) AddStrike(samples, i * 0.07, 1318.5, 0.35, 0.45);
  return samples;
}

bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_console_assets: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::string Utf8Name(const char16_t* name) {
  std::string out;
  for (const char16_t* c = name; *c != 0; ++c) out.push_back(static_cast<char>(*c));  // the names are ASCII
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_console_assets <folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "make_console_assets: cannot create %s\n", folder.c_str());
    return 1;
  }
  std::array<Canvas, kConsoleSpriteCount> sprites = {SignalSheet(),  CircleSprite(), ArrowSprite(), PlatformSprite(),
                                                     FinishSprite(), PersonSprite(), PointsSprite()};
  bool ok = true;
  for (std::size_t i = 0; i < sprites.size(); ++i)
    ok = WriteFile(folder / Utf8Name(kConsoleSpriteFiles[i]), AceBytes(sprites[i])) && ok;
  ok = WriteFile(folder / Utf8Name(kRingSound), WavBytes(RingSound())) && ok;
  ok = WriteFile(folder / Utf8Name(kDoorbellSound), WavBytes(DoorbellSound())) && ok;
  return ok ? 0 : 1;
}
