/*
 * Draws one alpha-blended, textured quad with immediate-mode GL calls, changing the colour mask
 * only for the length of the draw.
 */
#include "console/console_sprites.h"

#include <GL/gl.h>

void DrawSprite(std::uint32_t texture, float x, float y, float width, float height, float s0, float t0, float s1,
                float t1) {
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Blending would write the sprite's alpha into the panel's image too.
  GLboolean mask[4];
  // Read back first because the caller may have masked channels of its own; only alpha is forced
  // off.
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  glColorMask(mask[0], mask[1], mask[2], GL_FALSE);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(x, y);
  glTexCoord2f(s0, t1);
  glVertex2f(x, y + height);
  glTexCoord2f(s1, t1);
  glVertex2f(x + width, y + height);
  glTexCoord2f(s1, t0);
  glVertex2f(x + width, y);
  glEnd();
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glDisable(GL_TEXTURE_2D);
}
