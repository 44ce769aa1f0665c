#include "util/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qm::util {
namespace {

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},                  // Latin-1
      {"\xC3", "\"\xEF\xBF\xBD\""},                        // cut sequence
      {"caf\xC3\xA9 \"q\"", "\"caf\xC3\xA9 \\\"q\\\"\""},  // valid text is kept, escaped as JSON
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text(nlohmann::json(c.text)), c.want) << c.text;
    EXPECT_EQ(json_text(nlohmann::ordered_json{{"k", c.text}}), "{\"k\":" + c.want + "}");
  }
  EXPECT_EQ(json_text(nlohmann::json{{"a", "\xFF"}}, 2), "{\n  \"a\": \"\xEF\xBF\xBD\"\n}");
}

TEST(JsonText, PathsKeepEveryByte) {
  struct Case {
    std::string path, text;
  };
  const Case cases[] = {
      {"/home/ana/plan.docx", "/home/ana/plan.docx"},
      {"/home/ana/caf\xC3\xA9 %41.docx", "/home/ana/caf\xC3\xA9 %41.docx"},  // UTF-8 stays
      {"/home/ana/caf\xE9.docx", "file:///home/ana/caf%E9.docx"},
      {"/tmp/\xFF 100%.odt", "file:///tmp/%FF%20100%25.odt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_json_text(c.path), c.text);
    EXPECT_EQ(path_from_json_text(path_json_text(c.path)), c.path);
    // Through a JSON file and back, as a stored list is.
    const auto back = nlohmann::json::parse(json_text(nlohmann::json{path_json_text(c.path)}));
    EXPECT_EQ(path_from_json_text(back[0].get<std::string>()), c.path);
  }
  EXPECT_EQ(path_from_json_text("file:///a%2"), "/a%2") << "a cut escape stays as it is";
}

}  // namespace
}  // namespace qm::util
