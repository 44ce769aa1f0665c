/*
 * Tests a store that keeps the size, place and flags of windows in one JSON file, driven by a fake
 * windowing system. States go in through `capture` or, once the store is attached, through window
 * events, and closing a window saves them. A later store loads the file, and `apply` lays the
 * saved values over the options of a window that is about to be created. Labels outside the
 * tracked set are neither written nor applied. A store may also be destroyed before the windows it
 * is attached to.
 */
#include "services/window_state/window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/fake/fake_platform.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

class WindowStateTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path file;
  void SetUp() override {
    // The process id and the test's name keep parallel runs from sharing a folder.
    dir = fs::temp_directory_path() /
          ("qm-ws-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by an earlier run could bring an old state
    // file with it.
    fs::remove_all(dir);
    // `cfg` is not created here, so saving has to make the folder first.
    file = dir / "cfg" / ".window-state.json";
  }
  void TearDown() override { fs::remove_all(dir); }
  // Gives the whole file, or an empty text when it cannot be opened.
  std::string read() {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(WindowStateTest, TrackedLabels) {
  const std::pair<const char*, bool> cases[] = {
      {"main", true},   {"browser-1", true}, {"viewer-3", true},   {"enginepack", true},
      {"quick", false}, {"doc-7", false},    {"doctabs-2", false}, {"docprint-1", false},
      {"doc", false},   {"", false},
  };
  for (const auto& [label, want] : cases)
    EXPECT_EQ(services::WindowStateStore::tracks(label), want) << label;
}

TEST_F(WindowStateTest, SavedFileCarriesTheTenKeysAndSkipsUntrackedWindows) {
  fake::Platform p;
  services::WindowStateStore store(file);
  for (const char* label : {"main", "quick", "doc-1"}) {
    auto* w =
        p.windows.create_window({.label = label, .size = {1000, 700}, .position = Point{5, 6}});
    store.capture(*w);
  }
  ASSERT_TRUE(store.save());
  // `ordered_json` keeps the keys in file order. The plain `json` type would sort them and hide a
  // change of order.
  auto doc = nlohmann::ordered_json::parse(read());
  ASSERT_EQ(doc.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : doc["main"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "x", "y", "prev_x", "prev_y",
                                            "maximized", "visible", "decorated", "fullscreen"}));
  EXPECT_EQ(doc["main"]["width"], 1000);
  EXPECT_EQ(doc["main"]["y"], 6);
  // Two-space indentation, and no temporary file left beside it.
  EXPECT_NE(read().find("\n  \"main\": {\n    \"width\""), std::string::npos);
  int entries = 0;
  for (auto& e : fs::directory_iterator(file.parent_path())) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(WindowStateTest, ReopenRestoresSizePositionMaximizedAndDecorationsOnly) {
  {
    fake::Platform p;
    services::WindowStateStore store(file);
    store.attach(p.windows);
    auto* w = p.windows.create_window({.label = "browser-1", .size = {1280, 840}});
    // Place and size are set before `maximize`, because these are the values that have to come
    // back.
    w->set_position({40, 50});
    w->set_inner_size({900, 640});
    w->set_decorated(false);
    // From here on a move belongs to the maximised window and must leave the remembered 40, 50
    // alone.
    w->maximize();
    w->set_position({0, 0});  // where the window manager puts a maximised window
    w->hide();
    w->close();  // saves
  }
  // A new store knows only the file, so whatever it applies has been through saving and loading.
  services::WindowStateStore store(file);
  ASSERT_TRUE(store.load());
  WindowOptions o{.label = "browser-1", .size = {1280, 840}, .visible = false};
  store.apply(o);
  EXPECT_EQ(o.size, (Size{900, 640}));     // the unmaximised size
  EXPECT_EQ(o.position, (Point{40, 50}));  // and place
  EXPECT_TRUE(o.maximized);
  EXPECT_FALSE(o.decorated);
  EXPECT_FALSE(o.visible);  // visibility is the caller's, never restored
  // Visibility is still recorded: it is false from the `hide` before the close.
  auto saved = store.get("browser-1");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->visible);
}

TEST_F(WindowStateTest, ApplyKeepsMinimumSizeAndIgnoresExcludedLabels) {
  fs::create_directories(file.parent_path());
  // Written by hand to hold a size below the minimum, an excluded label with a full record and a
  // width that is not a number.
  std::ofstream(file) << R"({"main":{"width":300,"height":200,"x":1,"y":2},
    "quick":{"width":10,"height":10,"x":0,"y":0},"viewer-1":{"width":"x"},"doc-1":{"width":5}})";
  services::WindowStateStore store(file);
  // One malformed record does not fail the load; the others stay usable.
  ASSERT_TRUE(store.load());
  WindowOptions main{.label = "main", .size = {1280, 820}, .min_size = Size{900, 600}};
  store.apply(main);
  // The saved 300 by 200 is raised to the minimum of 900 by 600, while the position is taken as it
  // stands. The record has only four of the ten keys, which is enough.
  EXPECT_EQ(main.size, (Size{900, 600}));
  EXPECT_EQ(main.position, (Point{1, 2}));
  WindowOptions quick{.label = "quick", .size = {440, 560}};
  store.apply(quick);
  EXPECT_EQ(quick.size, (Size{440, 560}));
  EXPECT_FALSE(quick.position);
  EXPECT_FALSE(store.get("viewer-1"));  // malformed record skipped
}

TEST_F(WindowStateTest, BrokenOrMissingFile) {
  services::WindowStateStore missing(file);
  // A missing file counts as a successful load with nothing in it, while one that does not parse
  // is a failure.
  EXPECT_TRUE(missing.load());
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{not json";
  services::WindowStateStore broken(file);
  EXPECT_FALSE(broken.load());
  EXPECT_FALSE(broken.get("main"));
}

}  // namespace
}  // namespace qm::platform

namespace qm::platform {
namespace {

TEST(WindowStateDetach, AGoneStoreHearsNoMoreEvents) {
  fake::Platform p;
  auto file = std::filesystem::temp_directory_path() /
              ("qm-ws-detach-" + std::to_string(::getpid())) / ".window-state.json";
  {
    services::WindowStateStore store(file);
    store.attach(p.windows);
  }
  // The window is created after the store's scope has closed, so the store must have removed its
  // listeners from `p.windows` when it was destroyed.
  auto* w = p.windows.create_window({.label = "main"});
  w->set_inner_size({500, 400});  // would write through a dangling store
  w->close();
  // No file means that neither the resize nor the close was saved.
  EXPECT_FALSE(std::filesystem::exists(file));
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace
}  // namespace qm::platform
