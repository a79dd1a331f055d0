// The weather messages and the area's text.
#include "net/weather_messages.h"

#include <string_view>

#include "dispatch/weather_areas.h"
#include "dispatch/weather_net_link.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/wire_format.h"
#include "platform/utf16.h"
#include "route/msts/byte_buffer.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/simis_text_writer.h"

namespace {

// One block of the area's text on a line of its own: keyword, values, close.
class AreaText {
 public:
  // The callable runs between the opening and the close, so whatever it writes lands inside this
  // block's brackets. It runs before Block returns, which is why the callers can capture their
  // locals by reference.
  template <typename Values>
  void Block(const char16_t* keyword, Values&& values) {
    SimisWriteKeyword(buffer_, position_, keyword, kSimisBrackets, 0, -1);
    values();
    SimisWriteClose(buffer_, position_, kSimisBrackets, 0, false);
  }
  void Token(const std::u16string& text) {
    SimisWriteToken(buffer_, position_, text.c_str(), static_cast<std::uint32_t>(text.size()), false);
  }
  void Float(double value, const char16_t* precision) { SimisWriteFloat(buffer_, position_, value, precision); }
  void Integer(std::int32_t value, std::int32_t radix) { SimisWriteInteger(buffer_, position_, value, radix); }

  // The writer's position counts bytes and each code unit takes two, so half of it is the text's
  // length. The pairs are joined low byte first, whatever the host's own order: 0x61 0x00 becomes
  // u'a'.
  std::u16string Text() const {
    std::u16string text(position_ / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(buffer_.data[2 * i] | (buffer_.data[2 * i + 1] << 8));
    }
    return text;
  }

 private:
  ByteBuffer buffer_;
  // Byte offset of the next write, shared by all the calls above. Text() takes the length from
  // here and not from the buffer, whose storage can be larger than what was written.
  std::uint32_t position_ = 0;
};

// An empty text and one made only of blanks both count as no text.
bool HasText(std::u16string_view text) {
  for (char16_t c : text) {
    if (!IsBlank(c)) return true;
  }
  return false;
}

}  // namespace

// Builds the text block by block in a fixed order. Optional values leave their whole block out,
// while startmode, fadeinmode and changeweathertype are written for every area.
std::u16string MakeWeatherAreaText(const MultWeatherArea& area) {
  AreaText out;
  if (!area.environment.empty()) out.Block(u"environment", [&] { out.Token(area.environment); });
  // Any start mode other than kWeatherStartOnTime is treated as a local area and gets the radius,
  // position and drift blocks in place of the time range.
  const bool global = area.startMode == kWeatherStartOnTime;
  out.Block(u"startmode", [&] { out.Token(global ? u"ontime" : u"area"); });
  if (global) {
    out.Block(u"weathertimerange", [&] {
      out.Token(area.startTime);
      out.Token(area.endTime);
    });
  } else {
    out.Block(u"arearadius", [&] { out.Float(area.radius, u"0.3"); });
    out.Block(u"areafaderadius", [&] { out.Float(area.fadeRadius, u"0.3"); });
    out.Block(u"areaposition", [&] {
      out.Integer(area.tileX, 10);
      out.Integer(area.tileZ, 10);
      // The stored x has the opposite sign, so a stored -512.5 is written here as 512.5.
      // WriteWeatherAreaMove sends the stored value unflipped, and the two forms must not be mixed
      // up.
      out.Float(-area.x, u"0.1");  // the files' sign
      out.Float(area.z, u"0.1");
    });
    out.Block(u"areamoves", [&] {
      out.Float(area.direction, u"0.1");
      out.Float(area.speed, u"0.1");
    });
  }
  // A mode that is neither fade nor roll still writes the block, with nothing between its
  // brackets.
  out.Block(u"fadeinmode", [&] {
    if (area.fadeInMode == kWeatherFadeInFade) out.Token(u"fade");
    if (area.fadeInMode == kWeatherFadeInRoll) out.Token(u"roll");
  });
  if (HasText(area.fadeInTime)) out.Block(u"fadein", [&] { out.Token(area.fadeInTime); });
  // Temperature needs a marker value for "not set", because zero and negative numbers are real
  // temperatures. The next two differ as well: an adhesion of 0 is left out, but a precipitation
  // density of 0 is written and only a negative one is left out.
  if (area.airTemperature != kAirTemperatureNotSet) {
    out.Block(u"airtemperature", [&] { out.Float(area.airTemperature, u"0.1"); });
  }
  if (area.adhesion > 0) out.Block(u"adhesionq", [&] { out.Float(area.adhesion, u"0.3"); });
  if (area.precipitationDensity >= 0) {
    out.Block(u"precipitationdensity", [&] { out.Float(area.precipitationDensity, u"0.2"); });
  }
  if (!area.soundInternal.empty()) out.Block(u"soundinternal", [&] { out.Token(area.soundInternal); });
  if (!area.soundExternal.empty()) out.Block(u"soundexternal", [&] { out.Token(area.soundExternal); });
  if (area.fogDistance > 0) {
    out.Block(u"fogdistanceandcolour", [&] {
      out.Integer(area.fogDistance, 10);
      // The colours are written in base 16. The cast is there because Integer takes a signed
      // value; it keeps all 32 bits.
      out.Integer(static_cast<std::int32_t>(area.fogColour1), 16);
      out.Integer(static_cast<std::int32_t>(area.fogColour2), 16);
    });
  }
  out.Block(u"changeweathertype", [&] { out.Integer(area.precipitationKind, 10); });
  return out.Text();
}

// For a deletion only the area's id is read and no text is built. The empty string then becomes a
// bare zero count, so the record has the same fields in both cases.
void WriteWeatherArea(WireWriter& writer, const MultWeatherArea& area, bool deleted) {
  const std::uint32_t record = writer.BeginRecord(MsgWeatherArea);
  writer.PutU32(area.id);
  writer.PutU8(deleted ? 1 : 0);
  writer.PutStr32Opt(deleted ? std::u16string() : MakeWeatherAreaText(area));
  writer.EndRecord(record);
}

void WriteWeatherAreaMove(WireWriter& writer, const MultWeatherArea& area) {
  const std::uint32_t record = writer.BeginRecord(MsgWeatherAreaMove);
  writer.PutU32(area.id);
  writer.PutI16(area.tileX);
  writer.PutI16(area.tileZ);
  writer.PutF32(area.x);
  writer.PutF32(area.z);
  writer.EndRecord(record);
}

void SendWeatherArea(const MultWeatherArea& area, bool deleted, std::uint32_t socket) {
  // In any other role the call does nothing, so callers need not test the role themselves.
  if (!ServerRole()) return;
  SendMessage(MsgWeatherArea, ToSocketOrAll(socket), Wake::No,
              [&](WireWriter& writer) { WriteWeatherArea(writer, area, deleted); });
}

// The move record carries only the id, tile and offset, so a drifting area can be updated without
// building and sending its whole text again.
void SendWeatherAreaPosition(const MultWeatherArea& area) {
  if (!ServerRole()) return;
  SendMessage(MsgWeatherAreaMove, {AddrAll, 0}, Wake::No,
              [&](WireWriter& writer) { WriteWeatherAreaMove(writer, area); });
}

// The fields are read without checks in between, because after a failed get the later ones return
// zero or empty. The message may therefore be partly filled when this returns false, and should be
// used only on true.
bool ReadWeatherArea(WireReader& body, WeatherAreaMsg& message) {
  message.id = body.GetU32();
  message.deleted = body.GetU8();
  message.text = body.GetStr32Opt();
  return ReadOk(body);
}

bool ReadWeatherAreaMove(WireReader& body, WeatherAreaMoveMsg& message) {
  message.id = body.GetU32();
  message.tileX = body.GetI16();
  message.tileZ = body.GetI16();
  // A NaN or an infinity fails the reader here, so such a coordinate makes the whole message
  // unreadable.
  message.x = body.GetFiniteF32();
  message.z = body.GetFiniteF32();
  return ReadOk(body);
}

namespace {

// The time texts of the saved form: 8 units (hh:mm:ss) without terminator.
constexpr std::uint32_t kSavedTimeUnits = 8;

// Writes exactly 16 bytes whatever the length: "6:00" becomes four units and four zeros, and
// anything past the eighth unit is cut. The fixed width keeps the fields after it in place.
void PutSavedTime(WireWriter& writer, const std::u16string& time) {
  std::u16string units = time.substr(0, kSavedTimeUnits);
  units.resize(kSavedTimeUnits, u'\0');
  writer.PutUnits(units);
}

// Undoes the padding by cutting at the first zero unit. A time that fills all eight units has no
// zero and is returned whole.
std::u16string GetSavedTime(WireReader& body) {
  std::u16string time = body.GetUnits(kSavedTimeUnits);
  const std::size_t zero = time.find(u'\0');
  if (zero != std::u16string::npos) time.resize(zero);
  return time;
}

}  // namespace

// Uses the same record type as WriteWeatherArea but a different body, so the reader must know from
// the context which form it holds. ReadSavedWeatherArea takes the fields in this same order; a
// change to one needs the matching change in the other.
void WriteSavedWeatherArea(WireWriter& writer, const MultWeatherArea& area) {
  const std::uint32_t record = writer.BeginRecord(MsgWeatherArea);
  writer.PutU32(area.id);
  writer.PutU16(area.startMode);
  writer.PutU16(area.fadeInMode);
  writer.PutF32(area.x);
  writer.PutF32(area.z);
  writer.PutF32(area.radius);
  writer.PutF32(area.direction);
  writer.PutF32(area.speed);
  writer.PutI16(area.tileX);
  writer.PutI16(area.tileZ);
  PutSavedTime(writer, area.startTime);
  PutSavedTime(writer, area.endTime);
  writer.PutU32(0);
  writer.PutU32(0);
  writer.PutF32(area.fadeRadius);
  // The name is held in Windows-1251 and stored in UTF-16; ReadSavedWeatherArea converts it back.
  writer.PutStr16Opt(platform::FromWindows1251(area.name));
  writer.PutStr16Opt(area.environment);
  PutSavedTime(writer, area.fadeInTime);
  writer.PutF32(area.airTemperature);
  writer.PutF32(area.adhesion);
  writer.PutF32(area.precipitationDensity);
  writer.PutStr16Opt(area.soundInternal);
  writer.PutStr16Opt(area.soundExternal);
  writer.PutI32(area.fogDistance);
  writer.PutU32(area.fogColour1);
  writer.PutU32(area.fogColour2);
  writer.PutU8(area.precipitationKind);
  writer.EndRecord(record);
}

// Writes straight into the area as it reads, so after a false return the area can hold a mix of
// read values, zeros and empty texts.
bool ReadSavedWeatherArea(WireReader& body, MultWeatherArea& area) {
  area.id = body.GetU32();
  area.startMode = body.GetU16();
  area.fadeInMode = body.GetU16();
  area.x = body.GetFiniteF32();
  area.z = body.GetFiniteF32();
  area.radius = body.GetFiniteF32();
  area.direction = body.GetFiniteF32();
  area.speed = body.GetFiniteF32();
  area.tileX = body.GetI16();
  area.tileZ = body.GetI16();
  area.startTime = GetSavedTime(body);
  area.endTime = GetSavedTime(body);
  body.Skip(8);  // the two reserved words
  area.fadeRadius = body.GetFiniteF32();
  area.name = platform::ToWindows1251(body.GetStr16Opt());
  area.environment = body.GetStr16Opt();
  area.fadeInTime = GetSavedTime(body);
  area.airTemperature = body.GetFiniteF32();
  area.adhesion = body.GetFiniteF32();
  area.precipitationDensity = body.GetFiniteF32();
  area.soundInternal = body.GetStr16Opt();
  area.soundExternal = body.GetStr16Opt();
  area.fogDistance = body.GetI32();
  area.fogColour1 = body.GetU32();
  area.fogColour2 = body.GetU32();
  area.precipitationKind = body.GetU8();
  return ReadOk(body);
}

namespace {

class NetWeatherLink final : public WeatherNetLink {
 public:
  // The leading :: is needed: without it the name would find this method itself and the call would
  // recurse.
  void SendWeatherArea(const MultWeatherArea& area, bool deleted, std::uint32_t socket) override {
    ::SendWeatherArea(area, deleted, socket);
  }
  void SendWeatherAreaPosition(const MultWeatherArea& area) override { ::SendWeatherAreaPosition(area); }
};

}  // namespace

WeatherNetLink& NetworkWeatherLink() {
  // Made on the first call and kept until the program ends, so the returned reference stays valid
  // for whoever installs it.
  static NetWeatherLink link;
  return link;
}
