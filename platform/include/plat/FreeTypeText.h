// The text service over fontconfig and FreeType.
//
// Faces are found in this order: a face file registered under the name;
// the game's own faces ("MS UI Gothic", "Tahoma", "ＭＳ ゴシック"), which
// are IPAGothic; a family fontconfig knows by exactly that name; IPAGothic;
// fontconfig's best Japanese face (fixed pitch when asked). Names are
// compared with ASCII letter case ignored. A face without the bold or
// italic asked for has them made from its regular outlines.
//
// Scalable faces are rendered from hinted outlines, never their embedded
// bitmaps: 1-bit for plain text, 8-bit grey when anti-aliased. A face of
// bitmaps only uses the strike nearest the em.
//
// The faces and their glyph caches are guarded by one mutex, so fonts may
// be used from several threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plat/Text.h"

namespace plat {

class FreeTypeTextService : public TextService {
 public:
  virtual ~FreeTypeTextService() = default;
  // Makes the face in file path (its first face) the one for a name
  // (CP932); later entries for the same name replace earlier ones.
  virtual void AddFaceFile(std::string_view name, const std::string& path) = 0;
};

// Null when FreeType cannot be started.
std::shared_ptr<FreeTypeTextService> MakeFreeTypeTextService();

}  // namespace plat
