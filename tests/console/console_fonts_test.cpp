// Fonts, sprites and texture uploads in a real GL context (offscreen, under Xvfb).
#include "console/console_fonts.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/ace_texture.h"
#include "console/console_sprites.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

// A current compatibility context drawing into a framebuffer object, with the
// console's projection: GL x from -1 (left) to 1, GL y from -1 (top) to 1.
class FontsAndSpritesGl : public testing::Test {
 protected:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 512;

  void SetUp() override {
    context_ = std::make_unique<QOpenGLContext>();
    ASSERT_TRUE(context_->create());
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(context_->format());
    surface_->create();
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(kWidth, kHeight);
    ASSERT_TRUE(fbo_->bind());
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, 1, -1, 0.1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -0.5f);
    Clear();
  }

  void TearDown() override {
    fbo_.reset();
    if (context_) context_->doneCurrent();
  }

  void Clear() {
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
  }

  QImage Grab() {
    glFinish();
    return fbo_->toImage();
  }

  // Rows (top first) holding any pixel brighter than half.
  static std::vector<int> InkRows(const QImage& image) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qRed(image.pixel(x, y)) > 128) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  static int InkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += qRed(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
  }
  // Bands of consecutive ink rows: the top row of each.
  static std::vector<int> LineTops(const std::vector<int>& rows) {
    std::vector<int> tops;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (i == 0 || rows[i] > rows[i - 1] + 1) tops.push_back(rows[i]);
    return tops;
  }

  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};

TEST_F(FontsAndSpritesGl, ConsoleFontsBuildAGlyphListPerCode) {
  struct Face {
    const char16_t* face;
    std::int32_t height, weight;
  };
  const Face faces[] = {
      {u"Book Antiqua", 16, 400}, {u"Arial", 16, 400}, {u"Arial", 12, 700}, {u"Times New Roman", 14, 400}};
  std::vector<std::unique_ptr<Font3D>> fonts;
  for (const Face& spec : faces) {
    fonts.push_back(std::make_unique<Font3D>(spec.height, spec.weight, 0, kConsoleFontGlyphs, spec.face));
    const Font3D& font = *fonts.back();
    ASSERT_TRUE(font.IsValid());
    EXPECT_EQ(font.listCount, 2048u);
    EXPECT_EQ(font.height, static_cast<std::uint32_t>(spec.height));
    EXPECT_TRUE(glIsList(font.firstList));
    EXPECT_TRUE(glIsList(font.firstList + 2047));
  }
  // Latin and Cyrillic both have ink.
  for (const char16_t* text : {u"W", u"Ж"}) {
    Clear();
    fonts[1]->PrintW(text, -0.5f, 0.0f, 0.0f);
    EXPECT_GT(InkPixels(Grab()), 10) << testsupport::U8(text);
  }
  const std::uint32_t first = fonts[0]->firstList;
  fonts[0].reset();
  EXPECT_FALSE(glIsList(first));
  EXPECT_FALSE(glIsList(first + 2047));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FontsAndSpritesGl, LineFeedsStartLinesHigherOnTheScreen) {
  Font3D font(16, 400, 0, kConsoleFontGlyphs, u"Arial");
  ASSERT_TRUE(font.IsValid());
  Clear();
  font.PrintW(u"H", -0.5f, 0.5f, 0.0f);
  const std::vector<int> single = LineTops(InkRows(Grab()));
  ASSERT_EQ(single.size(), 1u);

  Clear();
  font.PrintW(u"H\nH\r\nH\nH", -0.5f, 0.5f, 0.0f);
  const std::vector<int> tops = LineTops(InkRows(Grab()));
  ASSERT_EQ(tops.size(), 4u);
  // Each line 0.004 * 16 GL units lower in y, which the console's projection shows higher up.
  const double step = 0.004 * 16 * kHeight / 2;
  EXPECT_EQ(tops.back(), single[0]);
  for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], step, 1.0) << i;
}

TEST_F(FontsAndSpritesGl, PrintDrawsOnlyTheFontsOwnGlyphs) {
  Font3D first(16, 400, 0, kConsoleFontGlyphs, u"Arial");
  Font3D second(16, 400, 0, kConsoleFontGlyphs, u"Arial");
  ASSERT_TRUE(first.IsValid() && second.IsValid());

  Clear();
  first.PrintW(u"", 0, 0, 0);
  first.PrintA("", 0, 0, 0);
  EXPECT_EQ(InkPixels(Grab()), 0);

  // Codes past the font's 2048 lists, or below 32, have no glyph even where
  // the list numbers beside the font's own belong to another font.
  const std::u16string beyond = {static_cast<char16_t>(2048 + u'W'), static_cast<char16_t>(0x4E2D)};
  const std::u16string below = {static_cast<char16_t>(9), static_cast<char16_t>(31)};
  Clear();
  first.PrintW(beyond, -0.5f, 0, 0);
  second.PrintW(below, -0.5f, 0.3f, 0);
  EXPECT_EQ(InkPixels(Grab()), 0);

  // A blank moves the next glyph on; a carriage return is a blank, and 8-bit
  // text draws as wide text does.
  auto inkWidth = [&](const std::u16string& text) {
    Clear();
    first.PrintW(text, -0.5f, 0, 0);
    const QImage image = Grab();
    int leftmost = image.width(), rightmost = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qRed(image.pixel(x, y)) > 128) leftmost = std::min(leftmost, x), rightmost = std::max(rightmost, x);
    return rightmost - leftmost;
  };
  EXPECT_GT(inkWidth(u"A B"), inkWidth(u"AB") + 2);
  EXPECT_GT(inkWidth(u"AB"), inkWidth(u"A"));
  Clear();
  first.PrintW(u"A\rB", -0.5f, 0, 0);
  const QImage withReturn = Grab();
  Clear();
  first.PrintW(u"A B", -0.5f, 0, 0);
  EXPECT_EQ(Grab(), withReturn);
  Clear();
  first.PrintA("E", -0.5f, 0, 0);
  const QImage narrow = Grab();
  Clear();
  first.PrintW(u"E", -0.5f, 0, 0);
  EXPECT_EQ(Grab(), narrow);
  EXPECT_GT(InkPixels(narrow), 10);
}

TEST_F(FontsAndSpritesGl, SpritesBlendTheirCellWithoutWritingAlpha) {
  // 2 x 2: opaque red, half-transparent green (top row); blue, transparent (bottom).
  AceTexture texture;
  texture.width = 2;
  texture.height = 2;
  texture.pixels = {4, 2, 2, 0xFF0000FF, 0x8000FF00, 0xFFFF0000, 0x00FFFFFF};
  std::uint32_t name = 0;
  ASSERT_TRUE(UploadGLTexture(texture, name));
  ASSERT_NE(name, 0u);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

  Clear();
  DrawSprite(name, -1, -1, 2, 2, kWholeSprite);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  const QImage image = Grab();
  auto near = [](QRgb pixel, int r, int g, int b) {
    return std::abs(qRed(pixel) - r) <= 3 && std::abs(qGreen(pixel) - g) <= 3 && std::abs(qBlue(pixel) - b) <= 3;
  };
  // Texture row 0 (t = 0) at the top of the panel.
  EXPECT_TRUE(near(image.pixel(kWidth / 4, kHeight / 4), 255, 0, 0));
  EXPECT_TRUE(near(image.pixel(3 * kWidth / 4, kHeight / 4), 0, 128, 0));
  EXPECT_TRUE(near(image.pixel(kWidth / 4, 3 * kHeight / 4), 0, 0, 255));
  EXPECT_TRUE(near(image.pixel(3 * kWidth / 4, 3 * kHeight / 4), 0, 0, 0));
  GLubyte alpha[4] = {};
  glReadPixels(3 * kWidth / 4, 3 * kHeight / 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, alpha);
  EXPECT_EQ(alpha[3], 255);  // the cleared alpha stays
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[3]);

  // One cell of the sheet: the bottom-right texel over the whole panel.
  Clear();
  DrawSprite(name, -1, -1, 2, 2, 0.5f, 0.5f, 1.0f, 1.0f);
  EXPECT_TRUE(near(Grab().pixel(kWidth / 2, kHeight / 2), 0, 0, 0));
  glDeleteTextures(1, &name);

  AceTexture empty;
  EXPECT_FALSE(UploadGLTexture(empty, name));
}

TEST_F(FontsAndSpritesGl, WorkingFolderSpritesLoadAsTextures) {
  testsupport::FakeConsole console;
  std::vector<std::uint32_t> names;
  for (const char16_t* file : kConsoleSpriteFiles) {
    std::uint32_t name = 0;
    ASSERT_TRUE(LoadGLTexture(testsupport::U16(QEL_WORKDIR) + u"/" + file, name)) << testsupport::U8(file);
    names.push_back(name);
  }
  EXPECT_TRUE(console.boxes.empty());
  std::uint32_t missing = 0;
  EXPECT_FALSE(LoadGLTexture(testsupport::U16(QEL_WORKDIR) + u"/nothing.ace", missing));

  // The CLEAR_1 cell of an automatic signal over the whole panel: green lamp, blue rim.
  Clear();
  DrawSprite(names[kSpriteSig], -1, -1, 2, 2, SignalCell(6, 2));
  const QImage image = Grab();
  const QRgb lamp = image.pixel(kWidth / 2, kHeight / 2);
  EXPECT_GT(qGreen(lamp), 150);
  EXPECT_LT(qRed(lamp), 100);
  const QRgb rim = image.pixel(kWidth / 2, kHeight / 64 * 3);
  EXPECT_GT(qBlue(rim), 200);
  EXPECT_LT(qRed(rim), 100);
  glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

}  // namespace
