/*
 * Drives the two offline document commands with hand-built calls and checks each answer together
 * with what the fake behind the commands recorded. Both helpers fill an invocation and pass it to
 * one runner, which stamps the calling window on it, picks the command and catches the answer. The
 * fake's counters and lists carry over between calls within a test, so later expectations build on
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docs/commands/doc_caller_face.h"
#include "docs/commands/doc_offline_commands.h"
#include "offline/api/offline_docs_state.h"
#include "support/answer_sink.h"
#include "support/fake_doc_answers.h"

namespace qm::docs {
namespace {

const std::string kCopyHandle = "0123456789abcdef0123456789abcdef";
const std::string kCopyFileId(32, 'a');

// The commands with the documents' own caller check over two windows: a service office file
// ("doc-0") and a file from disk ("doc-1").
struct DocCommands : ::testing::Test {
  DocCommands() {
    OpenDoc cloud;
    // Both documents get the same handle, so a call from doc-1 passes the handle check and is
    // refused for its source alone.
    cloud.handle = kCopyHandle;
    cloud.name = "Plan.docx";
    cloud.source = DocSource::office(kCopyFileId);
    OpenDoc local;
    local.handle = kCopyHandle;
    local.name = "Notes.docx";
    local.source = DocSource::local("/tmp/Notes.docx");
    auto open = docs.open_docs.lock();
    (*open)["doc-0"] = cloud;
    (*open)["doc-1"] = local;
  }
  core::Answer run(core::Invocation call, const std::string& label) {
    call.caller = {label, label, "https://localhost/desktop/doc"};
    // The resolver overwrites this through a reference, so the answer has to arrive before the
    // function returns; a command that stays silent leaves "no answer", which matches no
    // expectation.
    core::Answer got = core::Answer::error("no answer");
    call.resolver = qm::testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
    if (call.command == "doc_cache") {
      commands.doc_cache(std::move(call));
    } else {
      commands.doc_session(std::move(call));
    }
    return got;
  }
  core::Answer cache(const std::string& label, std::string body,
                     std::vector<std::pair<std::string, std::string>> headers) {
    core::Invocation call;
    call.command = "doc_cache";
    // The payload is the document's bytes here, which is why the handle and version travel as
    // headers and not in JSON.
    call.raw_body = true;
    call.payload = std::move(body);
    call.headers = std::move(headers);
    return run(std::move(call), label);
  }
  core::Answer session(const std::string& handle) {
    core::Invocation call;
    call.command = "doc_session";
    call.payload = R"({"handle":")" + handle + R"("})";
    return run(std::move(call), "doc-0");
  }

  // Declaration order matters: the caller check is built on the first two members, and the
  // commands on the check, the fake and the state.
  Docs docs;
  local::NoLocalDocHost host;
  DocCallerFace callers{docs, host};
  qm::testing::FakeDocAnswers answers;
  offline::InterimOfflineDocsState state;
  DocOfflineCommands commands{callers, answers, state};
};

TEST_F(DocCommands, CacheRefusesWhatIsNoCloudCopyAndPassesTheVersionAsSent) {
  const auto handle = std::pair<std::string, std::string>{"x-doc-handle", kCopyHandle};
  struct Case {
    const char* what;
    std::string label;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    core::Answer want;
  };
  const Case cases[] = {
      {"no handle", "doc-0", "abc", {}, core::Answer::error("forbidden")},
      {"a file from disk", "doc-1", "abc", {handle}, core::Answer::error("not a cloud document")},
      {"over 50 MiB",
       "doc-0",
       std::string(52'428'801, 'x'),
       {handle},
       core::Answer::error("too large")},
      {"the offline state not ready",
       "doc-0",
       "abc",
       {handle, {"x-doc-version", " 07 "}},
       core::Answer::error("not ready")},
  };
  // Set for every row, yet the first three end with their own refusal, so those checks come before
  // the fake is asked.
  answers.cache_error = "not ready";
  for (const auto& c : cases) EXPECT_EQ(cache(c.label, c.body, c.headers), c.want) << c.what;
  // One entry for four calls: only the last row got through. The version keeps its spaces and
  // leading zero, and the 3 is the length of "abc".
  EXPECT_EQ(answers.cached, std::vector<std::string>{kCopyFileId + " Plan.docx  07  3"});

  answers.cache_error.reset();
  // Exactly 50 * 1024 * 1024 bytes is still accepted; one more was refused above. With no version
  // header the recorded version is empty, hence the two spaces below.
  EXPECT_EQ(cache("doc-0", std::string(52'428'800, 'x'), {handle}), core::Answer::null());
  EXPECT_EQ(answers.cached.back(), kCopyFileId + " Plan.docx  52428800");
}

TEST_F(DocCommands, SessionMakesTheSyncDueAndAddsTheCookieAnswer) {
  EXPECT_EQ(session("nope"), core::Answer::error("forbidden"));
  // A refused handle must not bring the sync forward; only the two accepted calls count at the
  // end.
  EXPECT_EQ(answers.due_now, 0);
  answers.main_signed_in = true;
  EXPECT_EQ(session(kCopyHandle),
            core::Answer::json(R"({"online":null,"signed_in":null,"cookie":true})"));
  answers.main_signed_in = false;
  EXPECT_EQ(session(kCopyHandle),
            core::Answer::json(R"({"online":null,"signed_in":null,"cookie":false})"));
  EXPECT_EQ(answers.due_now, 2);
  EXPECT_EQ(answers.shared, (std::vector<std::string>{"doc-0", "doc-0"}));
}

}  // namespace
}  // namespace qm::docs
