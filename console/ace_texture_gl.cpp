// Uploading decoded ACE textures into the console's GL context.
#include <GL/gl.h>

#include "console/ace_texture.h"

// On success the caller owns the new GL name. On any failure textureName keeps its old value and
// no texture is left behind.
bool UploadGLTexture(const AceTexture& texture, std::uint32_t& textureName) {
  if (texture.width == 0 || texture.height == 0 || texture.pixels.empty()) return false;
  // Errors left by earlier calls would be taken for this upload's.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  glEnable(GL_TEXTURE_2D);
  // Starting from zero lets a glGenTextures call that produced nothing be told from one that did.
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) {
    glDisable(GL_TEXTURE_2D);
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // GL's default minifying filter needs mipmaps. With just level 0 uploaded the texture would be
  // incomplete, so a filter without mipmaps is set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, static_cast<GLsizei>(texture.width), static_cast<GLsizei>(texture.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, texture.TopLevel());
  const bool uploaded = glGetError() == GL_NO_ERROR;
  glDisable(GL_TEXTURE_2D);
  if (!uploaded) {
    glDeleteTextures(1, &name);
    return false;
  }
  textureName = name;
  return true;
}

bool LoadGLTexture(std::u16string_view path, std::uint32_t& textureName) {
  const std::optional<AceTexture> texture = LoadTexture(path);
  // The && keeps an empty optional from being dereferenced.
  return texture && UploadGLTexture(*texture, textureName);
}
