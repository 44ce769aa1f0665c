/*
 * Checks how the shell's settings go from text to a Settings value and back, first in memory and
 * then through a file. Parsing is all or nothing: a text gives a complete value, with defaults for
 * what it leaves out, or no value. Loading turns a failed read or parse into the defaults, and
 * saving reports no failure. The file tests use a temporary folder of their own, so they share no
 * state.
 */
#include "shell/settings/shell_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_files.h"

namespace qm::shell {
namespace {

// Equals Settings{false, true, false}, in the order compose, expense, doc tabs; the expense
// shortcut is the one that starts on.
constexpr Settings kDefaults{};

TEST(ShellSettings, Defaults) {
  EXPECT_FALSE(kDefaults.quick_compose_shortcut);
  EXPECT_TRUE(kDefaults.quick_expense_shortcut);
  EXPECT_FALSE(kDefaults.doc_tabs);
}

// Both accepted forms start from the defaults and overwrite what the text names. "[true, false]"
// sets the first two by position and leaves doc_tabs at false, while {"doc_tabs": true} keeps the
// expense shortcut on. Names match exactly, so "Doc_tabs" counts as an unknown member.
TEST(ShellSettings, ReadingRules) {
  struct Case {
    std::string_view text;
    std::optional<Settings> want;  // none: invalid
  } cases[] = {
      {"{}", kDefaults},
      {R"({"quick_compose_shortcut": true})", Settings{true, true, false}},
      {R"({"quick_expense_shortcut":false,"doc_tabs":true,"quick_compose_shortcut":true})",
       Settings{true, false, true}},
      {" \n\t{\"doc_tabs\": true}\r\n ", Settings{false, true, true}},
      // Other members are ignored whatever they hold, repeats and nested members included.
      {R"({"extra": null, "doc_tabs": true})", Settings{false, true, true}},
      {R"({"x": {"doc_tabs": 1, "doc_tabs": 2}, "y": [null, {}], "doc_tabs": true})",
       Settings{false, true, true}},
      {R"({"x": 1, "x": 2})", kDefaults},
      {R"({"Doc_tabs": true, "doc_tabs ": true})", kDefaults},
      // The array form, by position.
      {"[true, false]", Settings{true, false, false}},
      {"[]", kDefaults},
      {"[true, false, true]", Settings{true, false, true}},
      {"[true, false, true, true]", std::nullopt},
      {"[1]", std::nullopt},
      {"[true, null]", std::nullopt},
      {"[[true]]", std::nullopt},
      {"[{}]", std::nullopt},
      // A known member twice or of another type spoils the whole file.
      {R"({"doc_tabs": true, "doc_tabs": true})", std::nullopt},
      {R"({"doc_tabs": false, "quick_compose_shortcut": true, "doc_tabs": false})", std::nullopt},
      {R"({"doc_tabs": null})", std::nullopt},
      {R"({"doc_tabs": 1})", std::nullopt},
      {R"({"doc_tabs": "true"})", std::nullopt},
      {R"({"doc_tabs": {}})", std::nullopt},
      {R"({"doc_tabs": [true]})", std::nullopt},
      {R"({"quick_compose_shortcut": true, "quick_expense_shortcut": 0})", std::nullopt},
      // Not one JSON value of the two forms.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"\"{}\"", std::nullopt},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {R"({"doc_tabs": true,})", std::nullopt},
      {"{\"doc_tabs\": true", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{\"\xff\": true}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_settings(c.text), c.want) << c.text;
}

// The exact text is pinned: two-space indent, fixed member order, defaults written out too, and no
// newline after the closing brace.
TEST(ShellSettings, WrittenForm) {
  EXPECT_EQ(serialize_settings(kDefaults),
            "{\n"
            "  \"quick_compose_shortcut\": false,\n"
            "  \"quick_expense_shortcut\": true,\n"
            "  \"doc_tabs\": false\n"
            "}");
  EXPECT_EQ(serialize_settings(Settings{true, false, true}),
            "{\n"
            "  \"quick_compose_shortcut\": true,\n"
            "  \"quick_expense_shortcut\": false,\n"
            "  \"doc_tabs\": true\n"
            "}");
  // Bits 0 to 7 cover every combination of the three flags; 5, for instance, gives Settings{true,
  // false, true}.
  for (int bits = 0; bits < 8; ++bits) {
    Settings s{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    EXPECT_EQ(parse_settings(serialize_settings(s)), s) << bits;
  }
}

using qm::testing::read_file;

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ShellSettings, FilePath) {
  EXPECT_FALSE(app_settings_path(std::nullopt));
  EXPECT_EQ(app_settings_path(std::filesystem::path("/data/app")),
            std::filesystem::path("/data/app/settings.json"));
}

TEST(ShellSettings, SaveCreatesFolderAndLoadReadsBack) {
  qm::testing::TempDir dir;
  const auto path = *app_settings_path(dir / "a" / "b");
  // Neither folder nor file exists yet, and a missing file reads as the defaults.
  EXPECT_EQ(load_app_settings(path), kDefaults);
  const Settings changed{true, false, true};
  // Both levels, "a" and "a/b", have to be created by this call.
  save_app_settings(path, changed);
  EXPECT_EQ(read_file(path), serialize_settings(changed));
  EXPECT_EQ(load_app_settings(path), changed);
}

TEST(ShellSettings, SaveReplacesTheWholeFileAndNeverFollowsALink) {
  qm::testing::TempDir dir;
  const auto path = dir / "settings.json";
  // At 502 bytes this is longer than the text that replaces it, so a write that did not cut the
  // file would leave old bytes at the end.
  write_file(path, std::string(500, ' ') + "{}");
  save_app_settings(path, kDefaults);
  EXPECT_EQ(read_file(path), serialize_settings(kDefaults)) << "old longer content is cut";
  // A link put in the file's place is refused: the file it leads to keeps its bytes.
  write_file(dir / "elsewhere", "keep");
  // The path must be free, since create_symlink fails on an existing name.
  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir / "elsewhere", path);
  save_app_settings(path, Settings{true, true, true});
  EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
  // Replacing the link with a regular file would also keep "keep" intact, so the link itself is
  // checked too.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST(ShellSettings, FailuresGiveDefaultsOrAreSilent) {
  qm::testing::TempDir dir;
  write_file(dir / "bad.json", R"({"doc_tabs": true, "doc_tabs": true})");
  EXPECT_EQ(load_app_settings(dir / "bad.json"), kDefaults);
  // The first member is valid on its own; the null after it must still undo it, giving false for
  // compose instead of true.
  write_file(dir / "partial.json", R"({"quick_compose_shortcut": true, "doc_tabs": null})");
  EXPECT_EQ(load_app_settings(dir / "partial.json"), kDefaults) << "no partial result";
  EXPECT_EQ(load_app_settings(dir.path()), kDefaults) << "a folder is unreadable as a file";
  EXPECT_EQ(load_app_settings(std::nullopt), kDefaults);

  // A file where the folder should be: nothing written, nothing thrown.
  write_file(dir / "blocker", "x");
  // "blocker" is a regular file, so no folder can be made at that path and the save has to give up
  // quietly.
  EXPECT_NO_THROW(save_app_settings(dir / "blocker" / "settings.json", Settings{true, true, true}));
  EXPECT_EQ(read_file(dir / "blocker"), "x");
  EXPECT_NO_THROW(save_app_settings(std::nullopt, kDefaults));
}

}  // namespace
}  // namespace qm::shell
