/*
 * Checks the parts of tabbed windows that need no real window: the split of the content area, the
 * order of the tabs and the text sent to the tab bar. The tab functions work on the shared Docs
 * state, where tab_windows holds the order and the active tab, and open_docs holds the name and
 * the unsaved state. A label can be in the first without being in the second, and the tests rely
 * on that.
 */
#include <gtest/gtest.h>

#include "docs/tabs/tab_layout.h"
#include "docs/tabs/tab_model.h"

namespace qm::docs {
namespace {

TEST(TabLayout, BarOnTopAndTheDocumentNeverUnder100) {
  struct Case {
    const char* what;
    platform::Size content;
    bool fullscreen;
    platform::Rect bar, doc;
  };
  // The bar takes 36 px and the document the rest: 816 - 36 = 780. At 120 px high just 84 would be
  // left, so the document keeps 100 and reaches 16 px past the content. In full screen the bar
  // shrinks to 1 px and lies over a document that fills everything.
  const Case cases[] = {
      {"normal", {1180, 816}, false, {0, 0, 1180, 36}, {0, 36, 1180, 780}},
      {"120 px high", {640, 120}, false, {0, 0, 640, 36}, {0, 36, 640, 100}},
      {"full screen", {1920, 1080}, true, {0, 0, 1920, 1}, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const TabLayout l = tab_layout(c.content, c.fullscreen);
    EXPECT_EQ(l.bar, c.bar) << c.what;
    EXPECT_EQ(l.doc, c.doc) << c.what;
  }
}

TEST(TabModel, TheNextTabAfterACloseIsTheOneNowAtItsPlaceElseTheLast) {
  struct Case {
    const char* what;
    std::vector<std::string> docs;
    std::optional<std::string> active;
    std::string closed;
    std::vector<std::string> left;
    std::optional<std::string> next;
    bool was_tab, empty;
  };
  // Closing doc-1 at index 1 moves doc-2 to index 1, so doc-2 shows next. Closing doc-2 at index 2
  // leaves nothing at that index, so the last tab, doc-1, shows. Closing a tab that is not active
  // leaves the active one alone.
  const Case cases[] = {
      {"active middle",
       {"doc-0", "doc-1", "doc-2"},
       "doc-1",
       "doc-1",
       {"doc-0", "doc-2"},
       "doc-2",
       true,
       false},
      {"active last",
       {"doc-0", "doc-1", "doc-2"},
       "doc-2",
       "doc-2",
       {"doc-0", "doc-1"},
       "doc-1",
       true,
       false},
      {"another one",
       {"doc-0", "doc-1", "doc-2"},
       "doc-0",
       "doc-2",
       {"doc-0", "doc-1"},
       "doc-0",
       true,
       false},
      {"the only one", {"doc-4"}, "doc-4", "doc-4", {}, std::nullopt, true, true},
      {"not a tab", {"doc-0"}, "doc-0", "doc-9", {"doc-0"}, "doc-0", false, false},
  };
  for (const Case& c : cases) {
    TabWindow w{c.docs, c.active};
    // The window is changed in place and the result says what to do next, so the active tab must
    // agree in both.
    const TabClose out = remove_tab(w, c.closed);
    EXPECT_EQ(w.docs, c.left) << c.what;
    EXPECT_EQ(out.activate, c.next) << c.what;
    EXPECT_EQ(w.active, c.next) << c.what;
    EXPECT_EQ(out.was_tab, c.was_tab) << c.what;
    EXPECT_EQ(out.window_empty, c.empty) << c.what;
  }
}

TEST(TabModel, AnEmptiedWindowLeavesTheStateAndTheListSkipsDocumentsNotOpen) {
  Docs docs;
  // doc-1 gets a tab but no record in open_docs, which is why tab_list below leaves it out.
  for (const char* label : {"doc-0", "doc-1", "doc-3"}) append_tab(docs, "doctabs-2", label);
  OpenDoc a;
  a.name = "Plan.docx";
  a.source.kind = DocSource::Kind::new_doc;
  a.version = 2;  // dirty
  OpenDoc b;
  b.name = "Sales.xlsx";
  (*docs.open_docs.lock())["doc-0"] = a;
  (*docs.open_docs.lock())["doc-3"] = b;
  // A label without a tab in this window is refused with nullopt.
  EXPECT_EQ(set_active_tab(docs, "doctabs-2", "doc-7"), std::nullopt);
  ASSERT_TRUE(set_active_tab(docs, "doctabs-2", "doc-0"));

  const std::vector<DocTab> tabs = tab_list(docs, "doctabs-2");
  ASSERT_EQ(tabs, (std::vector<DocTab>{{"doc-0", "Plan.docx", true, true},
                                       {"doc-3", "Sales.xlsx", false, false}}));
  EXPECT_EQ(tab_list_json(tabs),
            R"([{"id":"doc-0","title":"Plan.docx","dirty":true,"active":true},)"
            R"({"id":"doc-3","title":"Sales.xlsx","dirty":false,"active":false}])");
  // The title comes from the active tab, with a star for its unsaved changes. An empty list has no
  // active tab and so gives no title.
  EXPECT_EQ(tab_window_title(tabs), "*Plan.docx \u2014 Quillmark Docs");
  EXPECT_EQ(tab_window_title({}), std::nullopt);
  EXPECT_TRUE(tab_list(docs, "doctabs-9").empty());

  // A name that is no UTF-8 still draws the bar, the byte shown as U+FFFD; a newline or a
  // right-to-left override shows written out.
  b.name = "\xff\n\u202E";
  (*docs.open_docs.lock())["doc-3"] = b;
  // The newline is first written out as a backslash and x0A, then JSON doubles that backslash, so
  // the call carries two of them.
  EXPECT_EQ(tab_bar_render_call(tab_list(docs, "doctabs-2")),
            "window.__QM_TABS__&&window.__QM_TABS__.render("
            R"([{"id":"doc-0","title":"Plan.docx","dirty":true,"active":true},)"
            "{\"id\":\"doc-3\",\"title\":\"\uFFFD\\\\x0A\\\\u202E\",\"dirty\":false,"
            "\"active\":false}]);");

  // The next tab follows the tab order alone: doc-1 now stands at index 0 and is chosen although
  // it has no record. Removing the last label, doc-3, also takes the window's entry out of the
  // state.
  EXPECT_EQ(close_tab_of(docs, "doctabs-2", "doc-0").activate, "doc-1");
  EXPECT_FALSE(close_tab_of(docs, "doctabs-2", "doc-1").window_empty);
  EXPECT_TRUE(close_tab_of(docs, "doctabs-2", "doc-3").window_empty);
  EXPECT_FALSE(docs.tab_windows.lock()->contains("doctabs-2"));
}

TEST(TabModel, OnlyATabBarOfTheAppOriginActsAndOnItsOwnWindow) {
  struct Case {
    const char* label;
    std::optional<std::string> url;
    std::optional<std::string> window;  // nothing: "forbidden"
  };
  // Both the label and the address must fit, and the number carries over from doctabbar-7 to
  // doctabs-7. A tab bar label on an https page or with no address is refused, and so is a
  // document's or a window's label on the right address.
  const Case cases[] = {
      {"doctabbar-7", "qmapp://localhost/tabs.html", "doctabs-7"},
      {"doctabbar-7", "https://localhost/tabs.html", std::nullopt},
      {"doctabbar-7", std::nullopt, std::nullopt},
      {"doc-7", "qmapp://localhost/tabs.html", std::nullopt},
      {"doctabs-7", "qmapp://localhost/tabs.html", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = tab_bar_window(c.label, c.url);
    if (c.window) {
      EXPECT_EQ(got.value(), *c.window) << c.label;
    } else {
      EXPECT_EQ(got.error(), "forbidden") << c.label;
    }
  }
}

TEST(TabModel, NewTabsJoinTheFocusedTabbedWindowElseAny) {
  Docs docs;
  EXPECT_EQ(pick_tab_window(docs, "doctabs-1"), std::nullopt);
  append_tab(docs, "doctabs-1", "doc-0");
  append_tab(docs, "doctabs-4", "doc-3");
  EXPECT_EQ(pick_tab_window(docs, "doctabs-4"), "doctabs-4");
  // With no tabbed window focused either one may be picked, so the test asks just that there is
  // one.
  EXPECT_TRUE(pick_tab_window(docs, "main").has_value());
}

}  // namespace
}  // namespace qm::docs
