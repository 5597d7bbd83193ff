// The Japanese catalogue (po/ja.po) built into the builds that have no
// GNU gettext to read it: parex.exe, where users_words picks from it by the
// user's language, and the page, whose door hands a finding's Japanese to
// the page, which picks by the browser's. cmake/catalogue.cmake writes its
// pairs from po/ja.po, so each line is translated once, in that file.
#ifndef PAREX_PLATFORM_JAPANESE_CATALOGUE_H_
#define PAREX_PLATFORM_JAPANESE_CATALOGUE_H_

#include <string_view>

namespace parex {

/// One English text of the program's and its Japanese form (UTF-8).
struct CataloguePair {
  std::string_view english;
  std::string_view japanese;
};

inline constexpr CataloguePair kJapaneseCatalogue[] = {
#include "japanese_catalogue.inc"
};

/// The catalogue's Japanese form of `english`, or "" when it has none.
/// Each form is a whole literal: its bytes are followed by a 0x00.
inline std::string_view catalogue_japanese(std::string_view english) {
  for (const CataloguePair& pair : kJapaneseCatalogue) {
    if (pair.english == english) return pair.japanese;
  }
  return {};
}

}  // namespace parex

#endif  // PAREX_PLATFORM_JAPANESE_CATALOGUE_H_
