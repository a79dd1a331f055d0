#include "console/console_fonts.h"

#include <GL/gl.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/utf16.h"

namespace {

// The installed face nearest to a Windows face name, tried after the name itself.
QString FallbackFace(std::u16string_view face) {
  const std::u16string lower = platform::ToLowerCopy(face);
  if (lower == u"book antiqua" || lower == u"times new roman" || lower.find(u"serif") != std::u16string::npos)
    return QStringLiteral("DejaVu Serif");
  if (lower == u"courier new" || lower == u"lucida console") return QStringLiteral("DejaVu Sans Mono");
  return QStringLiteral("DejaVu Sans");
}

QFont MakeFont(std::int32_t height, std::int32_t weight, std::uint32_t italic, std::u16string_view face) {
  QString family = QString::fromUtf16(face.data(), static_cast<qsizetype>(face.size()));
  // Asked for a face it lacks, the font system would answer with its default sans face.
  if (!QFontDatabase::hasFamily(family)) family = FallbackFace(face);
  QFont font(family);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setWeight(static_cast<QFont::Weight>(weight <= 0 ? 400 : std::clamp(weight, 100, 900)));
  font.setItalic(italic != 0);
  const int pixels = height == 0 ? 16 : std::abs(height);
  font.setPixelSize(pixels);
  if (height > 0) {
    // A positive Windows height is the cell (ascent + descent), not the em.
    const QFontMetricsF metrics(font);
    const double cell = metrics.ascent() + metrics.descent();
    if (cell > 0) font.setPixelSize(std::max(1, static_cast<int>(pixels * pixels / cell + 0.5)));
  }
  return font;
}

// One glyph as a glBitmap display list, its origin on the baseline at the
// left of the advance, as the raster position stands when the list is called.
// Glyphs are taken from the one face by index, as the Windows font gave them:
// no shaping, no fallback to other faces.
void BuildGlyphList(GLuint list, char16_t code, const QRawFont& font) {
  quint32 glyph = 0;
  int advance = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
  if (font.isValid()) {
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(code)));
    glyph = glyphs.value(0, 0);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
    advance = advances.isEmpty() ? 0 : qRound(advances.first().x());
    const QRectF ink = font.boundingRect(glyph);
    left = std::min(0, static_cast<int>(std::floor(ink.left())));
    right = std::max(advance, static_cast<int>(std::ceil(ink.right())));
    top = std::min(-static_cast<int>(std::ceil(font.ascent())), static_cast<int>(std::floor(ink.top())));
    bottom = std::max(static_cast<int>(std::ceil(font.descent())), static_cast<int>(std::ceil(ink.bottom())));
  }
  const int width = right - left;
  const int height = bottom - top;

  std::vector<GLubyte> bits;
  if (width > 0 && height > 0 && !font.boundingRect(glyph).isEmpty()) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(0);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::TextAntialiasing, false);
      painter.setPen(Qt::white);
      QGlyphRun run;
      run.setRawFont(font);
      run.setGlyphIndexes({glyph});
      run.setPositions({QPointF(-left, -top)});
      painter.drawGlyphRun(QPointF(0, 0), run);
    }
    const int rowBytes = (width + 7) / 8;
    bits.assign(static_cast<std::size_t>(rowBytes) * height, 0);
    for (int row = 0; row < height; ++row) {
      // glBitmap rows run from the bottom up.
      const uchar* line = image.constScanLine(height - 1 - row);
      GLubyte* out = bits.data() + static_cast<std::size_t>(row) * rowBytes;
      for (int x = 0; x < width; ++x)
        if (line[x] >= 128) out[x / 8] |= static_cast<GLubyte>(0x80 >> (x % 8));
    }
  }
  glNewList(list, GL_COMPILE);
  if (bits.empty()) {
    // A blank: one unset pixel, as an empty bitmap in a list may not move the raster position.
    static const GLubyte kBlank = 0;
    glBitmap(1, 1, 0, 0, static_cast<GLfloat>(advance), 0, &kBlank);
  } else {
    glBitmap(width, height, static_cast<GLfloat>(-left), static_cast<GLfloat>(bottom), static_cast<GLfloat>(advance), 0,
             bits.data());
  }
  glEndList();
}

}  // namespace

Font3D::Font3D(std::int32_t height, std::int32_t weight, std::uint32_t italic, std::uint32_t count,
               std::u16string_view face)
    : height(static_cast<std::uint32_t>(std::abs(height))) {
  // Codes above the 16-bit range have no glyph list.
  count = std::min<std::uint32_t>(count, 0x10000 - 32);
  if (count == 0) return;
  const GLuint first = glGenLists(static_cast<GLsizei>(count));
  if (first == 0) return;
  firstList = first;
  listCount = count;
  const QRawFont font = QRawFont::fromFont(MakeFont(height, weight, italic, face));
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  for (std::uint32_t i = 0; i < count; ++i) BuildGlyphList(first + i, static_cast<char16_t>(32 + i), font);
  glPopClientAttrib();
}

Font3D::~Font3D() {
  if (firstList != 0) glDeleteLists(firstList, static_cast<GLsizei>(listCount));
}

namespace {

// Calls the glyph lists of one line. Codes outside the font's lists are left
// out rather than called: the list numbers beside them belong to other fonts.
template <typename Code>
void CallLine(const Font3D& font, const std::vector<Code>& line, float x, float y, float z) {
  std::vector<GLushort> lists;
  lists.reserve(line.size());
  for (Code code : line) {
    const std::uint32_t value = code;
    if (value >= 32 && value - 32 < font.listCount) lists.push_back(static_cast<GLushort>(value - 32));
  }
  if (lists.empty()) return;
  glRasterPos3f(x, y, z);
  glPushAttrib(GL_LIST_BIT);
  glListBase(font.firstList);
  glCallLists(static_cast<GLsizei>(lists.size()), GL_UNSIGNED_SHORT, lists.data());
  glPopAttrib();
}

}  // namespace

void Font3D::PrintW(std::u16string_view text, float x, float y, float z) const {
  if (!IsValid()) return;
  std::vector<char16_t> line;
  float lineY = y;
  for (char16_t c : text) {
    if (c == u'\n') {
      CallLine(*this, line, x, lineY, z);
      line.clear();
      lineY -= 0.004f * static_cast<float>(height);
      continue;
    }
    line.push_back(c == u'\r' ? u' ' : c);
  }
  CallLine(*this, line, x, lineY, z);
}

void Font3D::PrintA(std::string_view text, float x, float y, float z) const {
  if (!IsValid()) return;
  std::vector<unsigned char> line(text.begin(), text.end());
  CallLine(*this, line, x, y, z);
}
