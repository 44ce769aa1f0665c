/*
 * Pins down the stored text form of the queue and what its reader accepts. One hand-built queue is
 * written and compared with the exact expected text, then read back and compared as a value, so
 * writer and reader are tied to the same format. A table of small texts then marks where the
 * reader draws the line, and a further test shows what it fills in for members that are absent or
 * null. The last test counts pending work on a queue built in memory, without any text.
 */
#include "offline/state/outbox.h"

#include <gtest/gtest.h>

namespace qm::offline {
namespace {

// Mixes both item kinds with both states of each: a conflict flag off and on, a base version given
// and empty, an answer absent and present. The first name holds quotes so that escaping is tested,
// and the cloud keys go in as "z9" then "A-1" so that the written order, A-1 first, cannot come
// from insertion.
Outbox sample() {
  Outbox o;
  o.items.emplace_back(UploadItem{"f1", "Plan \"A\".docx", "7", 12, false});
  o.items.emplace_back(
      AiItem{std::string(64, 'a'), "Notes", R"({"q":[1,2.5,"x"]})", 13, std::nullopt});
  o.items.emplace_back(UploadItem{"f2", "b.xlsx", "", 14, true});
  o.items.emplace_back(AiItem{std::string(64, 'b'), "D", "null", 15, R"({"__status":200})"});
  o.cloud["z9"] = {"z.docx", "", 3};
  o.cloud["A-1"] = {"a.docx", "v2", 4};
  return o;
}

// The texts in body and result are placed in the output as JSON, not as quoted strings. An absent
// result is written as null, which is also how the body "null" of the last item appears.
TEST(OutboxFile, WritesTheExactCompactTextInMemberOrder) {
  EXPECT_EQ(
      outbox_json(sample()),
      R"({"items":[)"
      R"({"kind":"upload","file_id":"f1","name":"Plan \"A\".docx","base_version":"7","queued_ms":12,"conflict":false},)"
      R"({"kind":"ai","id":")" +
          std::string(64, 'a') +
          R"(","doc":"Notes","body":{"q":[1,2.5,"x"]},"queued_ms":13,"result":null},)"
          R"({"kind":"upload","file_id":"f2","name":"b.xlsx","base_version":"","queued_ms":14,"conflict":true},)"
          R"({"kind":"ai","id":")" +
          std::string(64, 'b') +
          R"(","doc":"D","body":null,"queued_ms":15,"result":{"__status":200}}],)"
          R"("cloud":{"A-1":{"name":"a.docx","version":"v2","cached_ms":4},"z9":{"name":"z.docx","version":"","cached_ms":3}}})");
  // An empty queue still writes "items": the reader refuses a text without it, so leaving it out
  // would make an empty queue unreadable.
  EXPECT_EQ(outbox_json({}), R"({"items":[],"cloud":{}})");
}

// Equality holds for the bodies because the sample has them in compact form already; the reader
// does not keep spacing, as ReadDefaults shows.
TEST(OutboxFile, ReadsBackWhatItWrites) {
  auto read = parse_outbox(outbox_json(sample()));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, sample());
}

TEST(OutboxFile, StrictReaderTable) {
  // Both fragments lack the closing brace so that a case can append members. This one ends in the
  // digit 5: adding ".5" gives 5.5, and cutting the last character first gives -5 or "5" as a
  // text.
  const std::string up =
      R"("kind":"upload","file_id":"f","name":"n","base_version":"v","queued_ms":5)";
  const std::string ai = R"("kind":"ai","id":"i","doc":"d","body":{"a":1},"queued_ms":5)";
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  } cases[] = {
      {"upload without conflict", R"({"items":[{)" + up + "}]}", true},
      {"members in another order, unknown ones",
       R"({"cloud":{},"x":1,"items":[{"queued_ms":5,"base_version":"v","name":"n","file_id":"f","kind":"upload","y":[]}]})",
       true},
      {"ai with null result", R"({"items":[{)" + ai + R"(,"result":null}]})", true},
      {"white space around", " \n{\"items\":[]}\t\n", true},
      {"no cloud", R"({"items":[]})", true},
      {"no items", R"({"cloud":{}})", false},
      {"member twice", R"({"items":[{)" + up + R"(,"name":"m"}]})", false},
      {"member twice in cloud entry",
       R"({"items":[],"cloud":{"f":{"name":"a","name":"b","version":"","cached_ms":1}}})", false},
      {"unknown kind", R"({"items":[{"kind":"note","queued_ms":1}],"cloud":{}})", false},
      {"no kind", R"({"items":[{"file_id":"f","name":"n","base_version":"v","queued_ms":5}]})",
       false},
      {"upload without base_version",
       R"({"items":[{"kind":"upload","file_id":"f","name":"n","queued_ms":5}]})", false},
      {"ai without body", R"({"items":[{"kind":"ai","id":"i","doc":"d","queued_ms":5}]})", false},
      {"queued_ms negative", R"({"items":[{)" + up.substr(0, up.size() - 1) + "-5}]}", false},
      {"queued_ms fractional", R"({"items":[{)" + up + ".5}]}", false},
      {"queued_ms as text", R"({"items":[{)" + up.substr(0, up.size() - 1) + "\"5\"}]}", false},
      {"conflict not a boolean", R"({"items":[{)" + up + R"(,"conflict":0}]})", false},
      {"name not a text",
       R"({"items":[{"kind":"upload","file_id":"f","name":1,"base_version":"v","queued_ms":5}]})",
       false},
      {"items not an array", R"({"items":{}})", false},
      {"item not an object", R"({"items":[1]})", false},
      {"cloud entry without cached_ms", R"({"items":[],"cloud":{"f":{"name":"a","version":""}}})",
       false},
      {"cloud not an object", R"({"items":[],"cloud":[]})", false},
      {"trailing bytes", R"({"items":[]}x)", false},
      {"second object", R"({"items":[]}{})", false},
      {"not an object", R"([])", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_outbox(c.text).has_value(), c.readable) << c.name;
  }
}

TEST(OutboxFile, ReadDefaults) {
  auto read = parse_outbox(
      R"({"items":[{"kind":"upload","file_id":"f","name":"n","base_version":"","queued_ms":5},)"
      R"({"kind":"ai","id":"i","doc":"d","body":[1, 2],"queued_ms":6,"result":null}]})");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), 2u);
  EXPECT_FALSE(std::get<UploadItem>(read->items[0]).conflict);
  EXPECT_EQ(std::get<AiItem>(read->items[1]).result, std::nullopt);
  // The body is kept as compact text, not as the bytes that were read: "[1, 2]" loses its space.
  EXPECT_EQ(std::get<AiItem>(read->items[1]).body, "[1,2]");
  EXPECT_TRUE(read->cloud.empty());
}

// Of four items three are pending: requests a and b have no answer, and the upload counts although
// it is in conflict. Request c has an answer, and even "{}" is one.
TEST(OutboxFile, PendingCountsUploadsAndUnansweredRequests) {
  Outbox o;
  o.items.emplace_back(AiItem{"a", "d", "{}", 1, std::nullopt});
  o.items.emplace_back(AiItem{"b", "d", "{}", 1, std::nullopt});
  o.items.emplace_back(UploadItem{"f", "n", "", 1, true});
  o.items.emplace_back(AiItem{"c", "d", "{}", 1, "{}"});
  EXPECT_EQ(pending_count(o), 3u);
}

}  // namespace
}  // namespace qm::offline
