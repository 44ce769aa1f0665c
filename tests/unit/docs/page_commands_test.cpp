/*
 * Checks the JSON commands sent to the document's page against the tables that describe them. The
 * builders' output is parsed and gathered by op, then compared with the op rows in both
 * directions; the action names are checked against the document action rows. Exact texts cover
 * quoting, invalid UTF-8 and a session that is not JSON.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "docs/commands/doc_action_table.h"
#include "docs/commands/document_commands.h"
#include "docs/page/page_commands.h"

namespace qm::docs {
namespace {

namespace tp = to_page;

// Every builder, each form once: the ops and members they give are exactly those of the rows
// (which the page test holds the page against), and an error notice names a document action.
TEST(PageCommands, TheBuildersGiveTheRowsOpsAndMembers) {
  const std::vector<std::string> built = {
      tp::save(7),
      tp::export_as(8, "pdf"),
      tp::sync(),
      tp::release(),
      tp::reload("Reloaded"),
      tp::retitle("a.docx", 3, "local"),
      tp::notice(tp::NoticeLevel::info, "Saved"),
      tp::clear_notice(),
      tp::error_notice("Not on disk", "Retry", "retry_write"),
      tp::uno(".uno:Undo"),
      tp::assistant(),
      tp::session(R"({"online":true})"),
      tp::online(false),
  };
  // Keyed by op, so builders that share an op add their members to one set. A row without a sample
  // above makes the maps differ, as does a member the rows lack.
  std::map<std::string, std::set<std::string>> given;
  for (const std::string& text : built) {
    const auto j = nlohmann::json::parse(text);
    ASSERT_TRUE(j["op"].is_string()) << text;
    auto& members = given[j["op"].get<std::string>()];
    for (const auto& [key, value] : j.items()) {
      if (key != "op") members.insert(key);
    }
    if (j.contains("action")) {
      EXPECT_NE(find_doc_action(j["action"].get<std::string>()), nullptr) << text;
    }
  }
  std::map<std::string, std::set<std::string>> rows;
  for (const tp::PageOpRow& row : tp::page_op_rows()) {
    // Looking the row up creates its entry, so an op without members still counts. Empty names in
    // a row are unused places and are skipped.
    auto& members = rows[std::string(row.name)];
    for (std::string_view m : row.members) {
      if (!m.empty()) members.insert(std::string(m));
    }
  }
  EXPECT_EQ(given, rows);
}

TEST(PageCommands, TextsAreJsonWhateverTheyHold) {
  EXPECT_EQ(tp::export_as(2, "docx"), R"({"op":"export","req":2,"fmt":"docx"})");
  EXPECT_EQ(tp::retitle("a\"b.docx", 4, "local"),
            R"({"op":"retitle","name":"a\"b.docx","disk_version":4,"kind":"local"})");
  EXPECT_EQ(tp::notice(tp::NoticeLevel::info, "\xff"),
            std::string(R"({"op":"notice","level":"info","text":")") + "\xef\xbf\xbd\"}")
      << "invalid UTF-8 is replaced, not thrown";
  // A session text that does not parse becomes null, so the command itself stays valid JSON.
  EXPECT_EQ(tp::session("not json"), R"({"op":"session","session":null})");
}

// What doc_command takes: the rows and its own two words, each once.
TEST(PageCommands, DocCommandTakesEachActionOnce) {
  // The set drops repeats, so equal sizes mean that no action is listed twice.
  const std::vector<std::string_view> all = doc_command_actions();
  const std::set<std::string_view> once(all.begin(), all.end());
  EXPECT_EQ(once.size(), all.size());
  EXPECT_EQ(all.size(), doc_action_rows().size() + 2);
  EXPECT_TRUE(once.contains("released") && once.contains("open_vantro") && once.contains("save"));
}

}  // namespace
}  // namespace qm::docs
