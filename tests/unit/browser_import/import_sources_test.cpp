/*
 * Checks which browsers are offered for import and how an id leads to an importer or an error.
 * Each availability case builds a fresh home folder, lists the sources from its roots and compares
 * the complete list, so ids, display names and order are fixed along with the flags. The other
 * tests call import_from_browser and tell apart two kinds of failure: a known browser with no
 * data, and an id that is not known at all.
 */
#include "browser/import/import_sources.h"

#include <gtest/gtest.h>

#include "import_fixture.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;
using testing::put_file;

TEST(ImportSources, AlwaysFourInOrderWithTheirAvailability) {
  struct Case {
    const char* name;
    std::function<void(const ImportFixture&)> setup;
    // Holds one flag for each listed source, in list order; the wanted list below reads indexes 0
    // to 3.
    std::vector<bool> available;  // chrome, edge, brave, firefox
  };
  // The setups capture this lambda by reference, so it has to be declared before the cases and
  // live as long as they do.
  const auto config = [](const ImportFixture& f) { return f.home() / ".config"; };
  // For the first three browsers a Bookmarks or a History entry in the "Default" profile is
  // enough, and its content is not looked at: an empty History counts, and so does a directory
  // named Bookmarks. An empty profile folder or a file in "Profile 1" does not. For firefox a
  // places.sqlite in a profile folder is enough, with no profile index beside it. The Flatpak and
  // Snap cases put the same files below the home folder but outside ".config", so looking in
  // roots().config alone would miss them.
  const Case cases[] = {
      {"nothing installed", [](const ImportFixture&) {}, {false, false, false, false}},
      {"chrome with Bookmarks",
       [&](const ImportFixture& f) {
         put_file(config(f) / "google-chrome/Default/Bookmarks", "{}");
       },
       {true, false, false, false}},
      {"edge with History only",
       [&](const ImportFixture& f) { put_file(config(f) / "microsoft-edge/Default/History", ""); },
       {false, true, false, false}},
      {"brave with an empty profile folder",
       [&](const ImportFixture& f) {
         std::filesystem::create_directories(config(f) / "BraveSoftware/Brave-Browser/Default");
       },
       {false, false, false, false}},
      {"brave with a Bookmarks folder (anything that exists)",
       [&](const ImportFixture& f) {
         std::filesystem::create_directories(config(f) /
                                             "BraveSoftware/Brave-Browser/Default/Bookmarks");
       },
       {false, false, true, false}},
      {"chrome's other profile is not the default",
       [&](const ImportFixture& f) {
         put_file(config(f) / "google-chrome/Profile 1/Bookmarks", "{}");
       },
       {false, false, false, false}},
      {"firefox with places",
       [](const ImportFixture& f) {
         put_file(f.home() / ".mozilla/firefox/x.default/places.sqlite", "");
       },
       {false, false, false, true}},
      {"installed as Flatpaks: chrome and edge",
       [](const ImportFixture& f) {
         put_file(f.home() / ".var/app/com.google.Chrome/config/google-chrome/Default/History", "");
         put_file(f.home() / ".var/app/com.microsoft.Edge/config/microsoft-edge/Default/Bookmarks",
                  "{}");
       },
       {true, true, false, false}},
      {"installed as Snaps: brave and firefox",
       [](const ImportFixture& f) {
         put_file(
             f.home() / "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default/History",
             "");
         put_file(f.home() / "snap/firefox/common/.mozilla/firefox/s.default/places.sqlite", "");
       },
       {false, false, true, true}},
      {"firefox as a Flatpak",
       [](const ImportFixture& f) {
         put_file(f.home() / ".var/app/org.mozilla.firefox/.mozilla/firefox/f/places.sqlite", "");
       },
       {false, false, false, true}},
  };
  for (const Case& c : cases) {
    ImportFixture f;
    c.setup(f);
    const auto sources = list_import_sources(f.roots());
    // Stops the test on a wrong count; the list holds four entries even when nothing is installed.
    ASSERT_EQ(sources.size(), 4u) << c.name;
    const std::vector<ImportSource> want = {{"chrome", "Google Chrome", c.available[0]},
                                            {"edge", "Microsoft Edge", c.available[1]},
                                            {"brave", "Brave", c.available[2]},
                                            {"firefox", "Firefox", c.available[3]}};
    EXPECT_EQ(sources, want) << c.name;
  }
}

TEST(ImportSources, WithoutAHomeNothingIsAvailableAndChromeIsNotFound) {
  // Home and configuration are empty paths. Joining names to them would give relative paths, and
  // the result would then depend on the folder the tests are run from.
  const ImportRoots none{{}, {}, "/tmp"};
  for (const auto& source : list_import_sources(none)) EXPECT_FALSE(source.available) << source.id;
  // "safari" is not among the four listed sources, yet it is a known id here: it gives "not
  // found", not "unknown browser".
  for (const char* id : {"chrome", "edge", "brave", "safari"}) {
    auto result = import_from_browser(id, none);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), "not found") << id;
  }
  // Firefox reports a missing profile with a text of its own, so it is kept out of the loop.
  EXPECT_EQ(import_from_browser("firefox", none).error(), "Firefox profile not found");
}

TEST(ImportSources, IdsAreComparedExactly) {
  ImportFixture f;
  // With chrome's data in place, "Chrome" and "chrome " can fail only because of the id, not
  // because there is nothing to import.
  put_file(f.home() / ".config/google-chrome/Default/Bookmarks", "{}");
  // Case, a trailing space and a trailing newline all count. "html" is the source label of a
  // bookmark file import, but it is not a browser id.
  for (const char* id : {"Chrome", "Firefox", "CHROME", "html", "", "chrome ", "safari\n"}) {
    auto result = import_from_browser(id, f.roots());
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), "unknown browser") << id;
  }
  // The exact id succeeds with an empty JSON object as Bookmarks and no History file, so a missing
  // history does not fail the import.
  auto chrome = import_from_browser("chrome", f.roots());
  ASSERT_TRUE(chrome) << chrome.error();
  EXPECT_EQ(chrome->source, "chrome");
}

}  // namespace
}  // namespace qm::browser
