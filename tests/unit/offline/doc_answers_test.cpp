// The document commands through their rows on the real offline state: a cached copy opens to
// the bytes sent, the session object is the state's with the cookie answer, and the assistant's
// queue keeps what a page queued until it takes it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docs/commands/assistant_command.h"
#include "docs/commands/command_table.h"
#include "docs/commands/doc_caller_face.h"
#include "docs/commands/doc_offline_commands.h"
#include "docs/commands/docs_commands.h"
#include "offline/answers/doc_answers.h"
#include "offline/answers/session_json.h"
#include "support/answer_sink.h"
#include "support/fake_cookie_store.h"
#include "sync_fixture.h"

namespace qm::offline {
namespace {

using namespace std::chrono_literals;

// Pages name a document by this handle; the cache and the queue know it by the file id below.
const std::string kHandle = "0123456789abcdef0123456789abcdef";
const std::string kFileId(32, 'a');

// The session object comes from the real state, while the sync text is fixed so that the expected
// JSON can be written out in full.
struct SlotState final : OfflineDocsState {
  explicit SlotState(const OfflineSlot& s) : slot(s) {}
  std::string offline_session_json() override { return offline::offline_session_json(slot); }
  std::string offline_sync_text() override { return "All synced"; }
  const OfflineSlot& slot;
};

// The documents' commands with only the offline copy's two behind them.
struct OfflineCopyRows final : docs::UnavailableDocsCommands {
  explicit OfflineCopyRows(docs::DocOfflineCommands& c) : commands(c) {}
  void doc_cache(core::Invocation call) override { commands.doc_cache(std::move(call)); }
  void doc_session(core::Invocation call) override { commands.doc_session(std::move(call)); }
  docs::DocOfflineCommands& commands;
};

// Wires the real answers to the command rows for one open document in the window "doc-0". The
// members are built in declaration order and the later ones refer to the earlier, so their order
// matters. The counter changed goes up each time the answers report a change.
struct DocAnswers : ::testing::Test, testing::SyncFixture {
  DocAnswers() {
    docs::OpenDoc d;
    d.handle = kHandle;
    d.name = "Plan.docx";
    d.source = docs::DocSource::office(kFileId);
    (*docs.open_docs.lock())["doc-0"] = d;
    cookies->host = "localhost";
    cookies->add("qmk_session", "s");
    cookies->views["doc-0"] = {};
    // Looks the commands up by name as the program's table does. Rows other than the two that
    // OfflineCopyRows overrides get the base class's answer.
    for (auto& row : docs::command_rows(offline_rows)) rows[row.name] = row.run;
  }
  // Sends a call as the page in "doc-0" and returns its answer. The resolver writes into a local
  // variable, so the command has to answer before it returns; if it has not, the result is the
  // error "no answer".
  core::Answer run(core::Invocation call) {
    call.caller = {"doc-0", "doc-0", "https://localhost/desktop/doc"};
    core::Answer got = core::Answer::error("no answer");
    call.resolver = qm::testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
    // The assistant command is called directly, since it is not behind the offline rows.
    if (call.command == "doc_ai") {
      assistant.doc_ai(std::move(call));
    } else {
      rows.at(call.command)(call);
    }
    return got;
  }
  // The body is pasted in as raw JSON, so "null" arrives as a JSON null and not as a string.
  core::Answer ai(const std::string& path, const std::string& body_json) {
    core::Invocation call;
    call.command = "doc_ai";
    call.payload =
        R"({"handle":")" + kHandle + R"(","path":")" + path + R"(","body":)" + body_json + "}";
    return run(std::move(call));
  }

  docs::Docs docs;
  local::NoLocalDocHost host;
  docs::DocCallerFace callers{docs, host};
  std::shared_ptr<qm::testing::FakeCookieStore> cookies =
      std::make_shared<qm::testing::FakeCookieStore>();
  SyncPass sync{slot, links, markers, "http://127.0.0.1:9"};
  int changed = 0;
  StateDocAnswers answers{slot, sync, cookies, "https://localhost", [this] { ++changed; }};
  SlotState state{slot};
  docs::DocOfflineCommands commands{callers, answers, state};
  OfflineCopyRows offline_rows{commands};
  docs::AssistantCommand assistant{{docs, host, *cookies, answers, "http://127.0.0.1:9", 1s}};
  std::map<std::string, std::function<void(core::Invocation&)>> rows;
};

TEST_F(DocAnswers, ACachedCopyOpensToTheBytesSent) {
  core::Invocation call;
  call.command = "doc_cache";
  // The payload is the document itself, so the handle and the version have to travel in the
  // headers.
  call.raw_body = true;
  call.payload = "the document's bytes";
  call.headers = {{"x-doc-handle", kHandle}, {"x-doc-version", "v7"}};
  EXPECT_EQ(run(std::move(call)), core::Answer::null());
  // The copy is filed under the file id, which is looked up from the handle; the handle is not
  // part of the name.
  EXPECT_EQ(open_file(dir() / "cloud" / (kFileId + ".qmcache")), "the document's bytes");
  const CloudEntry entry = offline->lock()->outbox.cloud.at(kFileId);
  EXPECT_EQ(entry.name, "Plan.docx");
  EXPECT_EQ(entry.version, "v7");
  EXPECT_EQ(changed, 1);  // the windows' Open Recent lists it
}

TEST_F(DocAnswers, TheSessionOfASignedInMainWindowWithItsCookie) {
  {
    auto fields = offline->lock();
    fields->online = Online::online;
    fields->signed_in = true;
    // Set a minute ahead, so that finding it at the present time later proves the command moved
    // it.
    fields->next_sync = clock.now() + 1min;
  }
  core::Invocation call;
  call.command = "doc_session";
  call.payload = R"({"handle":")" + kHandle + R"("})";
  EXPECT_EQ(run(std::move(call)),
            core::Answer::json(R"({"online":true,"signed_in":true,"offline_grace_until":null,)"
                               R"("offline_grace_hours":24,"pending":0,"syncing":false,)"
                               R"("sync_text":"All synced","cookie":true})"));
  EXPECT_EQ(offline->lock()->next_sync, clock.now());  // due now
  EXPECT_EQ(cookies->views["doc-0"].size(), 1u);       // the window got the cookie
}

TEST_F(DocAnswers, TheAssistantsQueueKeepsARequestUntilThePageTakesIt) {
  const std::string body = R"({"text":"x","action":"summarise"})";
  const core::Answer queued = ai("queue", body);
  ASSERT_TRUE(queued.ok);
  // The id is made when the request is queued, so it is read from the first answer and used to
  // build the texts expected below.
  const auto id = nlohmann::json::parse(queued.text)["queued"].get<std::string>();
  EXPECT_EQ(queued, core::Answer::json(R"({"__status":202,"ok":true,"queued":")" + id + "\"}"));
  EXPECT_EQ(changed, 1);
  // The time is the test clock's, which does not move in this test. The result is null because no
  // sync pass has run.
  const std::string item =
      R"({"id":")" + id + R"(","body":)" + body + R"(,"queued_ms":1700000000000,"result":null})";
  // Listing leaves the item queued; only naming its id in "take" removes it, and that answer
  // already shows the list without it.
  EXPECT_EQ(ai("queued", "null"), core::Answer::json(R"({"__status":200,"items":[)" + item + "]}"));
  EXPECT_EQ(ai("queued", R"({"take":")" + id + "\"}"),
            core::Answer::json(R"({"__status":200,"items":[]})"));
  EXPECT_TRUE(offline->lock()->outbox.items.empty());
}

}  // namespace
}  // namespace qm::offline
