/*
 * Checks that a label is found by its exact language code and exact English text, and that a text
 * without a match comes back unchanged.
 */
#include "browser/windows/translate_label.h"

#include <gtest/gtest.h>

namespace qm::browser {
namespace {

TEST(TranslateLabel, KnownLabelsInHindiAndNepaliOthersAsGiven) {
  struct Case {
    const char* language;
    const char* english;
    const char* want;
  };
  // Rows that want their English text back are misses: "HI" fails on the code, "Close tab" on the
  // text.
  const Case cases[] = {
      {"hi", "Close Tab", "टैब बंद करें"},
      {"ne", "Close Tab", "ट्याब बन्द गर्नुहोस्"},
      {"hi", "File", "फ़ाइल"},
      {"ne", "Full Screen", "पूर्ण स्क्रिन"},
      {"hi", "Quillmark Browser", "क्विलमार्क ब्राउज़र"},
      {"ne", "Open Location…", "ठेगाना खोल्नुहोस्…"},
      {"en", "Close Tab", "Close Tab"},
      {"hi", "Close tab", "Close tab"},  // letter case counts
      {"HI", "Close Tab", "Close Tab"},
      {"hi", "Open Location...", "Open Location..."},  // three dots are not the ellipsis
      {"ne", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_label(c.language, c.english), c.want) << c.language << " " << c.english;
  }
}

}  // namespace
}  // namespace qm::browser
