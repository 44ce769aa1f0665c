/*
 * Translates a fixed set of menu and title texts into Hindi or Nepali by searching a constant
 * table for the English text. It keeps no changing state and takes no lock, and a text without a
 * row comes back in English instead of failing.
 */
#include "browser/windows/window_translations.h"

#include <array>

namespace qm::browser {

namespace {

// The views point at string literals, which live as long as the program, so the table copies no
// text.
struct Row {
  std::string_view en;
  std::string_view hi;
  std::string_view ne;
};

// The English column is the lookup key, so it must equal the caller's text, "…" included: window
// titles pass "Settings…" and trim it only after translation. Changing one side alone silently
// leaves that text in English. The length is part of the type, so adding a row means raising 39.
constexpr std::array<Row, 39> kRows = {{
    {"File", "फ़ाइल", "फाइल"},
    {"Edit", "संपादन", "सम्पादन"},
    {"View", "देखें", "हेर्नुहोस्"},
    {"History", "इतिहास", "इतिहास"},
    {"Bookmarks", "बुकमार्क", "बुकमार्क"},
    {"Window", "विंडो", "विन्डो"},
    {"Help", "सहायता", "सहायता"},
    {"New Tab", "नया टैब", "नयाँ ट्याब"},
    {"New Window", "नई विंडो", "नयाँ विन्डो"},
    {"New Private Window", "नई निजी विंडो", "नयाँ निजी विन्डो"},
    {"Open Location…", "पता खोलें…", "ठेगाना खोल्नुहोस्…"},
    {"Close Tab", "टैब बंद करें", "ट्याब बन्द गर्नुहोस्"},
    {"Reopen Closed Tab", "बंद टैब फिर खोलें", "बन्द ट्याब फेरि खोल्नुहोस्"},
    {"Print…", "प्रिंट…", "प्रिन्ट…"},
    {"Find…", "खोजें…", "खोज्नुहोस्…"},
    {"Reload Page", "पेज फिर लोड करें", "पृष्ठ पुनः लोड"},
    {"Stop", "रोकें", "रोक्नुहोस्"},
    {"Zoom In", "बड़ा करें", "ठूलो"},
    {"Zoom Out", "छोटा करें", "सानो"},
    {"Actual Size", "वास्तविक आकार", "वास्तविक आकार"},
    {"View Source", "सोर्स देखें", "स्रोत हेर्नुहोस्"},
    {"Developer Tools", "डेवलपर टूल", "विकासकर्ता उपकरण"},
    {"Back", "पीछे", "पछाडि"},
    {"Forward", "आगे", "अगाडि"},
    {"Show All History", "पूरा इतिहास", "सबै इतिहास"},
    {"Bookmark This Page", "यह पेज बुकमार्क करें", "यो पृष्ठ बुकमार्क"},
    {"Bookmark Manager", "बुकमार्क प्रबंधक", "बुकमार्क व्यवस्थापक"},
    {"Downloads", "डाउनलोड", "डाउनलोड"},
    {"Settings…", "सेटिंग…", "सेटिङ…"},
    {"Show Bookmarks Bar", "बुकमार्क बार दिखाएँ", "बुकमार्क पट्टी देखाउनुहोस्"},
    {"Search Tabs…", "टैब खोजें…", "ट्याब खोज्नुहोस्…"},
    {"Next Tab", "अगला टैब", "अर्को ट्याब"},
    {"Previous Tab", "पिछला टैब", "अघिल्लो ट्याब"},
    {"Close Window", "विंडो बंद करें", "विन्डो बन्द"},
    {"Quillmark Browser", "क्विलमार्क ब्राउज़र", "क्विलमार्क ब्राउजर"},
    {"Open Quillmark", "क्विलमार्क खोलें", "क्विलमार्क खोल्नुहोस्"},
    {"Quit Quillmark", "क्विलमार्क बंद करें", "क्विलमार्क बन्द गर्नुहोस्"},
    {"Find Next", "अगला खोजें", "अर्को खोज्नुहोस्"},
    {"Full Screen", "पूर्ण स्क्रीन", "पूर्ण स्क्रिन"},
}};

}  // namespace

std::string translate_label(std::string_view code, std::string_view english) {
  // Codes are compared whole, so "hi-IN" gets English. A further language needs a column in Row, a
  // test here and a choice in the return below.
  if (code == "hi" || code == "ne") {
    for (const Row& row : kRows) {
      if (row.en == english) return std::string(code == "hi" ? row.hi : row.ne);
    }
  }
  return std::string(english);
}

}  // namespace qm::browser
