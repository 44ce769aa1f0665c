/*
 * Exercises the commands a document page or a tab bar sends to the program, from the check of who
 * is calling to the file on disk or the call passed on. The fixture keeps one document record,
 * doc-0, in a shared table; tests change that record, send a command, then look at the answer, the
 * record, the folder or the recorded calls. Calls with a body are built as invocations whose
 * resolver stores the answer in a local variable, so these tests rely on the answer arriving
 * before the command returns. Fakes stand in for the window actions, dialogs and tab bar, while
 * write-back and export run for real against temporary folders. The parsing of bodies, headers and
 * versions is also tested alone, without a document.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "docs/commands/doc_caller.h"
#include "docs/commands/document_commands.h"
#include "docs/commands/request_body.h"
#include "docs/writeback/file_stamps.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_user_folders.h"
#include "support/answer_sink.h"
#include "support/test_files.h"
#include "util/base64.h"
#include "util/crypto.h"

namespace qm::docs {
namespace {

// 32 characters, all different from their neighbours, so a cut or altered copy cannot pass for the
// whole; the caller check tries both.
const std::string kHandle = "0123456789abcdef0123456789abcdef";
const std::string kSvcDoc = "https://localhost/desktop/doc";

// Local pages are those of 127.0.0.1:4711.
struct FakeHost final : local::LocalDocHost {
  std::uint16_t port() override { return 4711; }
  bool is_local_server_url(const util::Url& url) override {
    // Scheme, host and port must all match; the path is left to the caller check. Port 4712 is
    // therefore not local, whatever its path.
    return url.scheme() == "http" && url.hostname() == "127.0.0.1" && url.port_number() == 4711;
  }
  void drop_files_for_handle(const std::string&) override {}
};

// All calls go into one list in the order they came, so a single comparison shows both what was
// called and that nothing else was. Lines from show_main start with "main" since that call has no
// document label.
struct RecordingActions final : DocActions {
  void doc_action(const std::string& label, std::string_view action) override {
    log.push_back(label + " " + std::string(action));
  }
  void finish_close(const std::string& label) override { log.push_back(label + " finish_close"); }
  void show_main(const std::string& route) override { log.push_back("main " + route); }
  void refresh_doc_title(const std::string& label) override { log.push_back(label + " title"); }
  std::vector<std::string> log;
};

// Uses one label for both the view and the window, as for a document in a window of its own. The
// tab bar test builds its callers directly because there the two labels differ.
core::Caller caller(const std::string& label, const std::string& url) {
  return {label, label, url};
}

// Members are built in the order they stand, so docs, the sinks and the fakes must stay above the
// objects that are handed them, with commands last. The constructor body runs after all of them,
// which is why it can fill the table.
struct Commands : ::testing::Test {
  Commands() {
    OpenDoc d;
    d.handle = kHandle;
    d.name = "Report.docx";
    d.ext = "docx";
    d.source = DocSource::office(std::string(32, 'a'));
    (*docs.open_docs.lock())["doc-0"] = d;
  }
  // Looks the record up afresh at each call, and at() throws if doc-0 is gone, so a test cannot go
  // on with an empty record made by accident.
  OpenDoc& doc() { return docs.open_docs.lock()->at("doc-0"); }
  core::Answer read_local(const std::string& handle) {
    core::Invocation call;
    call.command = "doc_read_local";
    call.caller = caller("doc-0", kSvcDoc);
    call.payload = nlohmann::json{{"handle", handle}}.dump();
    // Starts as an error no command gives, so a command that returns without answering fails the
    // comparison instead of passing by chance.
    core::Answer got = core::Answer::error("no answer");
    call.resolver = qm::testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
    commands.doc_read_local(std::move(call));
    return got;
  }

  Docs docs;
  FakeHost host;
  RecordingActions actions;
  // Messages to the page are dropped: write-back is judged by its answer, the record and the
  // files.
  struct NoSink final : WriteBackSink {
    void page_command(const std::string&, const std::string&) override {}
    void refresh_title(const std::string&) override {}
    void changed_on_disk(const std::string&) override {}
  } sink;
  NotReadyOfflineCopies offline;
  WriteBack write_back{docs, sink, offline};
  struct NoExportSink final : ExportSink {
    void page_command(const std::string&, const std::string&) override {}
    void refresh_title(const std::string&) override {}
    void error_box(const std::string&, const std::string&, const std::string&) override {}
    void close_document(const std::string&) override {}
    void add_recent(const std::filesystem::path&) override {}
    void reload_from_disk(const std::string&, const std::string&) override {}
    void print_pdf(const std::string&, std::vector<std::uint8_t>) override {}
  } export_sink;
  platform::fake::FakeDialogs dialogs;
  platform::fake::FakeUserFolders folders;
  DocExports exports{docs, export_sink, dialogs, folders};
  // Activation records the window as well as the tab, which lets a test see that the window was
  // taken from the caller.
  struct RecordingTabs final : TabBarActions {
    void activate_doc_tab(const std::string& window, const std::string& label) override {
      asked.push_back("activate " + window + " " + label);
    }
    void request_close(const std::string& label) override { asked.push_back("close " + label); }
    void new_same_main() override { asked.push_back("new"); }
    std::vector<std::string> asked;
  } tabs;
  DocumentCommands commands{docs, host, actions, write_back, exports, tabs, offline};
};

TEST_F(Commands, CallerCheckNarrowsToTheOneWindowItsHandleNames) {
  std::string last_changed = kHandle;
  // Only the 32nd character differs, so a comparison that stops early would let this handle
  // through.
  last_changed.back() = 'e';
  struct Case {
    const char* what;
    core::Caller who;
    std::string handle;
    bool local_engine;
    bool ok;
  };
  // The refused rows mostly differ from the accepted first row in one thing, so a failure points
  // at the part of the check that let it pass. The local URL appears twice, refused without the
  // engine and accepted with it.
  const Case cases[] = {
      {"the document page", caller("doc-0", kSvcDoc), kHandle, false, true},
      {"query and fragment are not looked at", caller("doc-0", kSvcDoc + "?x#y"), kHandle, false,
       true},
      {"a path below it", caller("doc-0", kSvcDoc + "/x"), kHandle, false, false},
      {"the path as a prefix", caller("doc-0", "https://localhost/desktop/docx"), kHandle, false,
       false},
      {"the editor path", caller("doc-0", "https://localhost/docs/x"), kHandle, false, false},
      {"another port", caller("doc-0", "https://localhost:8443/desktop/doc"), kHandle, false,
       false},
      {"the app origin", caller("doc-0", "qmapp://localhost/desktop/doc"), kHandle, false, false},
      {"no URL", core::Caller{"doc-0", "doc-0", std::nullopt}, kHandle, false, false},
      {"another label", caller("doc-1", kSvcDoc), kHandle, false, false},
      {"not a document view", caller("main", kSvcDoc), kHandle, false, false},
      {"handle one short", caller("doc-0", kSvcDoc), kHandle.substr(0, 31), false, false},
      {"handle's last character", caller("doc-0", kSvcDoc), last_changed, false, false},
      {"empty handle", caller("doc-0", kSvcDoc), "", false, false},
      {"local without the engine", caller("doc-0", "http://127.0.0.1:4711/desktop/doc"), kHandle,
       false, false},
      {"local with the engine", caller("doc-0", "http://127.0.0.1:4711/desktop/doc"), kHandle, true,
       true},
      {"another local port", caller("doc-0", "http://127.0.0.1:4712/desktop/doc"), kHandle, true,
       false},
  };
  for (const Case& c : cases) {
    // Set on the record for each row, because whether a local page may act depends on the
    // document's state and not on the URL alone.
    doc().local_engine = c.local_engine;
    const auto got = check_doc_caller(docs, host, c.who, c.handle);
    EXPECT_EQ(got.ok(), c.ok) << c.what;
    if (got) {
      EXPECT_EQ(*got, "doc-0");
    } else {
      EXPECT_EQ(got.error(), "forbidden") << c.what;
    }
  }
  // Two windows: one's page cannot act for the other with its own handle.
  OpenDoc other;
  other.handle = std::string(32, 'f');
  (*docs.open_docs.lock())["doc-1"] = other;
  // Both handles are good for some window, so it is not enough that a handle exists: the label and
  // the handle must lead to the same record. It is tried in both directions.
  EXPECT_FALSE(check_doc_caller(docs, host, caller("doc-1", kSvcDoc), kHandle));
  EXPECT_FALSE(check_doc_caller(docs, host, caller("doc-0", kSvcDoc), std::string(32, 'f')));
}

TEST(RequestBody, TheThreeFormsAndTheirErrors) {
  struct Case {
    const char* what;
    bool raw;
    std::string payload;
    std::optional<std::vector<std::uint8_t>> bytes;
    const char* error;
  };
  // A row without bytes expects the error. "AAE=" decodes to the bytes 0 and 1; without its
  // padding it is refused as bad base64, while data of the wrong JSON type gives "expected bytes".
  // The raw row states its length of 2 because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"raw", true, std::string("\0\xff", 2), std::vector<std::uint8_t>{0, 255}, nullptr},
      {"padded base64", false, R"({"data":"AAE="})", std::vector<std::uint8_t>{0, 1}, nullptr},
      {"unpadded base64", false, R"({"data":"AAE"})", std::nullopt, "bad base64"},
      {"array", false, "[0,1,255]", std::vector<std::uint8_t>{0, 1, 255}, nullptr},
      {"array past 255", false, "[0,1,256]", std::nullopt, "expected bytes"},
      {"array negative", false, "[0,-1]", std::nullopt, "expected bytes"},
      {"array fraction", false, "[0,1.5]", std::nullopt, "expected bytes"},
      {"data a number", false, R"({"data":5})", std::nullopt, "expected bytes"},
      {"object without data", false, R"({"bytes":"AAE="})", std::nullopt, "expected bytes"},
      {"a string", false, R"("AAE=")", std::nullopt, "expected bytes"},
      {"not JSON", false, "{", std::nullopt, "expected bytes"},
  };
  for (const Case& c : cases) {
    core::Invocation call;
    call.raw_body = c.raw;
    call.payload = c.payload;
    const auto got = request_body_bytes(call);
    if (c.bytes) {
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(*got, *c.bytes) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
  }
}

TEST(RequestBody, HeadersAndVersions) {
  core::Invocation call;
  // The stored name has capitals and is asked for in small letters, so names match whatever their
  // case. A tab in the value is allowed, but the control character 0x7f makes the header count as
  // absent, just like one that was not sent.
  call.headers = {{"X-Doc-Version", "+42"}, {"x-doc-handle", "a\tb"}, {"x-doc-req", "a\x7f"}};
  EXPECT_EQ(header_text(call, "x-doc-version"), "+42");
  EXPECT_EQ(header_text(call, "x-doc-handle"), "a\tb");
  EXPECT_EQ(header_text(call, "x-doc-req"), std::nullopt);
  EXPECT_EQ(header_text(call, "x-missing"), std::nullopt);
  struct Case {
    const char* text;
    std::optional<std::uint64_t> v;
  };
  // One leading plus and leading zeros are accepted. The largest 64-bit value passes and the next
  // one is refused rather than wrapping to 0; both have 20 digits, so counting digits would not
  // tell them apart.
  const Case cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1 ", std::nullopt},
      {"++1", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
}

TEST_F(Commands, StateRaisesVersionsAndRenamesOnlyServiceDocuments) {
  const core::Caller page = caller("doc-0", kSvcDoc);
  DocStateUpdate u{.handle = kHandle};
  u.version = 9;
  u.modified = true;
  u.can_write = false;
  EXPECT_EQ(commands.doc_state(page, u), core::Answer::null());
  // Starts over with only the handle set. Fields left unset must not touch the record, which is
  // why modified is still true and can_write still false further down.
  u = {.handle = kHandle};
  u.version = 5;
  u.name = "Q3 \x01plan/draft.XLSX";
  commands.doc_state(page, u);
  // The second update said 5 while the record held 9: an update from the page can raise the
  // version but not lower it.
  EXPECT_EQ(doc().version, 9u);
  EXPECT_TRUE(doc().modified);
  EXPECT_FALSE(doc().can_write);
  // The control character and the slash are taken out and the rest keeps its case, while the
  // extension is taken from the name in small letters.
  EXPECT_EQ(doc().name, "Q3 plandraft.XLSX");
  EXPECT_EQ(doc().ext, "xlsx");
  // A name of nothing but spaces is ignored, so the document keeps the name it had.
  u.name = "   ";
  commands.doc_state(page, u);
  EXPECT_EQ(doc().name, "Q3 plandraft.XLSX");
  u.name = std::string(200, 'n');
  commands.doc_state(page, u);
  // 200 characters are cut to 160. The same number is used below to show that a local file's name
  // did not change, since "renamed.docx" would have 12.
  EXPECT_EQ(doc().name.size(), 160u);
  doc().source = DocSource::local("/x/a.docx");
  u.name = "renamed.docx";
  commands.doc_state(page, u);
  EXPECT_EQ(doc().name.size(), 160u);  // a local file keeps its name
  EXPECT_EQ(actions.log.back(), "doc-0 title");

  // The id is refused for its capital letters alone; the same length in small letters passes next.
  EXPECT_EQ(commands.doc_linked(page, kHandle, std::string(32, 'B'), 1),
            core::Answer::error("invalid id"));
  // Linking gives 5 while the record stands at 9, and unlike a state update it sets both the
  // version and the disk version to exactly that number.
  EXPECT_EQ(commands.doc_linked(page, kHandle, std::string(32, 'b'), 5), core::Answer::null());
  EXPECT_EQ(doc().version, 5u);  // set as given, not the larger
  EXPECT_EQ(doc().disk_version, 5u);
  EXPECT_EQ(doc().server_id, std::string(32, 'b'));
  EXPECT_EQ(commands.doc_state(caller("doc-0", "https://localhost/docs/x"), u),
            core::Answer::error("forbidden"));
}

TEST_F(Commands, InfoInItsDeclaredOrder) {
  const auto got = commands.doc_info(caller("doc-0", kSvcDoc), kHandle);
  // Compares the answer as text, so the order of the keys counts. The second half parses it
  // instead, which loses the order and checks only values.
  EXPECT_EQ(got, core::Answer::json(R"({"kind":"office","id":")" + std::string(32, 'a') +
                                    R"(","name":"Report.docx","ext":"docx","server_id":null,)"
                                    R"("can_write":true,"disk_version":0})"));
  // A new document has no id of its own, so id is null even once it is linked; the link shows only
  // in server_id.
  doc().source = DocSource::new_document();
  doc().server_id = std::string(32, 'c');
  const auto j = nlohmann::json::parse(commands.doc_info(caller("doc-0", kSvcDoc), kHandle).text);
  EXPECT_EQ(j["kind"], "new");
  EXPECT_TRUE(j["id"].is_null());
  EXPECT_EQ(j["server_id"], std::string(32, 'c'));
}

TEST_F(Commands, CommandDispatch) {
  const core::Caller page = caller("doc-0", kSvcDoc);
  // These five are passed on unchanged, with the label of the calling document in front.
  for (const char* a : {"open", "new", "fullscreen", "close", "save_copy"}) {
    EXPECT_EQ(commands.doc_command(page, kHandle, a), core::Answer::null()) << a;
  }
  // Answered like the others but without effect, because the document is not closing yet. Only
  // after closing is set does the same command finish the close, so the log holds one finish_close
  // for two calls.
  EXPECT_EQ(commands.doc_command(page, kHandle, "released"), core::Answer::null());
  doc().closing = true;
  commands.doc_command(page, kHandle, "released");
  commands.doc_command(page, kHandle, "open_vantro");
  commands.doc_show_main(page, kHandle);
  EXPECT_EQ(commands.doc_command(page, kHandle, "format_disk"),
            core::Answer::error("unknown action"));
  // The action is a known one, so the error shows that the handle is refused before the action is
  // looked at.
  EXPECT_EQ(commands.doc_command(page, "x", "close"), core::Answer::error("forbidden"));
  // Eight entries for eleven calls: the early "released", the unknown action and the call with the
  // wrong handle must leave no trace.
  EXPECT_EQ(actions.log,
            (std::vector<std::string>{"doc-0 open", "doc-0 new", "doc-0 fullscreen", "doc-0 close",
                                      "doc-0 save_copy", "doc-0 finish_close",
                                      "main /next/workspace/vantro", "main /next/home"}));
}

TEST_F(Commands, ReadLocalGivesTheOneFileOfTheWindow) {
  EXPECT_EQ(read_local(kHandle), core::Answer::error("not a local document"));
  qm::testing::TempDir dir;
  // The length is given because the bytes include a zero, which would otherwise cut the text to
  // two characters.
  qm::testing::write_text(dir / "a.docx", std::string("PK\0\1", 4));
  doc().source = DocSource::local(dir / "a.docx");
  const auto got = read_local(kHandle);
  ASSERT_TRUE(got.ok) << got.text;
  // The answer is a JSON string, hence the quotes around the base64 text.
  EXPECT_EQ(got.text, "\"" + util::base64_encode(util::as_bytes(std::string("PK\0\1", 4))) + "\"");
  // Reading also notes the state of the file on the record; write-back compares against such a
  // stamp to notice changes made by another program.
  ASSERT_TRUE(doc().file_stamp);
  EXPECT_EQ(doc().file_stamp->size, 4u);
  EXPECT_EQ(read_local(std::string(32, '0')), core::Answer::error("forbidden"));

  // The limit itself is still read, and one byte more is refused.
  for (const auto& [size, want_ok] : {std::pair{kMaxReadBytes, true}, {kMaxReadBytes + 1, false}}) {
    const auto p = dir / "big.docx";
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size without writing the bytes, so a file at the limit is quick to make.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    doc().source = DocSource::local(p);
    const auto big = read_local(kHandle);
    EXPECT_EQ(big.ok, want_ok) << size;
    if (!want_ok) {
      EXPECT_EQ(big.text, "too_large");
    }
  }
  doc().source = DocSource::local(dir / "gone.docx");
  EXPECT_FALSE(read_local(kHandle).ok);
}

}  // namespace
}  // namespace qm::docs

namespace qm::docs {
namespace {

// The names in a folder.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  // A directory iterator gives names in no fixed order, so they are sorted before being compared.
  std::sort(out.begin(), out.end());
  return out;
}

// The body comes either whole in the payload or, when a stream is given, piece by piece with an
// empty payload.
core::Answer send_write_back(DocumentCommands& commands,
                             std::vector<std::pair<std::string, std::string>> headers,
                             std::string body, bool raw = true,
                             std::shared_ptr<platform::BodyStream> stream = nullptr) {
  core::Invocation call;
  call.command = "doc_write_back";
  call.caller = caller("doc-0", kSvcDoc);
  call.raw_body = raw;
  call.payload = std::move(body);
  call.body_stream = std::move(stream);
  call.headers = std::move(headers);
  core::Answer got = core::Answer::error("no answer");
  call.resolver = qm::testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
  commands.doc_write_back(std::move(call));
  return got;
}

TEST_F(Commands, WriteBackChecksInOrderAndAnswersTheStatus) {
  qm::testing::TempDir dir;
  const auto file = dir / "Plan.docx";
  qm::testing::write_text(file, "old");
  doc().source = DocSource::local(file);
  auto send = [&](std::vector<std::pair<std::string, std::string>> headers, std::string body,
                  bool raw = true) {
    // The folder is checked after every call, refused or not, so a temporary file left behind by a
    // failure shows up at the call that left it.
    auto got = send_write_back(commands, std::move(headers), std::move(body), raw);
    // Whatever the answer, nothing is left beside the file.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Plan.docx"});
    return got;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    core::Answer want;
  };
  // The first row has a good version and no handle, yet the answer is "forbidden": the handle is
  // checked first. A missing version and an unreadable one give the same error.
  const Case refusals[] = {
      {"no handle header", {{"x-doc-version", "1"}}, core::Answer::error("forbidden")},
      {"another handle",
       {{"x-doc-handle", std::string(32, '0')}, {"x-doc-version", "1"}},
       core::Answer::error("forbidden")},
      {"no version", {{"x-doc-handle", kHandle}}, core::Answer::error("missing version")},
      {"a version that is no number",
       {{"x-doc-handle", kHandle}, {"x-doc-version", "1a"}},
       core::Answer::error("missing version")},
  };
  for (const Case& c : refusals) EXPECT_EQ(send(c.headers, "new"), c.want) << c.what;
  EXPECT_EQ(qm::testing::read_file(file), "old");

  const auto ok = send({{"x-doc-handle", kHandle}, {"x-doc-version", "+3"}}, "new");
  EXPECT_EQ(ok, core::Answer::json(R"({"status":"written","disk_version":3,"error":null})"));
  EXPECT_EQ(qm::testing::read_file(file), "new");
  // The disk already has version 3, so the write is skipped by number alone, even though the body
  // differs from what was written.
  EXPECT_EQ(send({{"x-doc-handle", kHandle}, {"x-doc-version", "3"}}, "same"),
            core::Answer::json(R"({"status":"skipped","disk_version":3,"error":null})"));

  // The limit is 100 MiB exactly.
  const std::vector<std::pair<std::string, std::string>> v4 = {{"x-doc-handle", kHandle},
                                                               {"x-doc-version", "4"}};
  // Sent first with one byte too many, then at the limit under the same version 4. The second
  // succeeds only because a refused write leaves the disk version at 3.
  EXPECT_EQ(send(v4, std::string(kMaxWriteBackBytes + 1, 'x')), core::Answer::error("too large"));
  EXPECT_EQ(send(v4, std::string(kMaxWriteBackBytes, 'x')).text,
            R"({"status":"written","disk_version":4,"error":null})");
  EXPECT_EQ(std::filesystem::file_size(file), kMaxWriteBackBytes);

  // The JSON forms carry the same headers; JSON text longer than any form of 100 MiB needs is
  // refused unparsed (here it would not even parse).
  const std::vector<std::pair<std::string, std::string>> v5 = {{"x-doc-handle", kHandle},
                                                               {"x-doc-version", "5"}};
  EXPECT_EQ(send(v5, R"({"data":"bmV3IGFnYWlu"})", false).text,
            R"({"status":"written","disk_version":5,"error":null})");
  EXPECT_EQ(qm::testing::read_file(file), "new again");
  const std::vector<std::pair<std::string, std::string>> v6 = {{"x-doc-handle", kHandle},
                                                               {"x-doc-version", "6"}};
  // The numbers are the character codes of "new", and the spaces between them are allowed.
  EXPECT_EQ(send(v6, "[110, 101, 119]", false).text,
            R"({"status":"written","disk_version":6,"error":null})");
  EXPECT_EQ(qm::testing::read_file(file), "new");
  // Base64 needs four characters for every three bytes, rounded up: for 104857600 bytes that is
  // 139810136. This text is 101 characters longer, so its length is enough to refuse it.
  EXPECT_EQ(send(v6, "{" + std::string((kMaxWriteBackBytes + 2) / 3 * 4 + 100, ' '), false),
            core::Answer::error("too large"));
  // The same broken start in a short text gets as far as the parser, which shows that the length
  // alone made the difference above.
  EXPECT_EQ(send(v6, "{" + std::string(100, ' '), false), core::Answer::error("expected bytes"));
}

// A body read as it arrives, a piece at a time, failing where it is told to.
struct PiecedBody final : platform::BodyStream {
  PiecedBody(std::string b, std::optional<std::size_t> fail_at)
      : bytes(std::move(b)), fail(fail_at) {}
  util::Result<std::size_t> read(std::span<char> room) override {
    // Tested before copying, so all bytes up to the break are delivered and only the following
    // read fails.
    if (fail && at >= *fail) return util::fail("the page stopped sending the body");
    // Gives at most 300000 bytes a call, so a large body needs several reads even if the reader
    // offers more room. At the end of the bytes this comes to 0.
    std::size_t n = std::min({room.size(), bytes.size() - at, std::size_t{300000}});
    // Shortens the last piece to stop exactly at the break. With a break at 2097152 and enough
    // room, six full pieces give 1800000 bytes, the seventh 297152, and the eighth call fails.
    if (fail) n = std::min(n, *fail - at);
    std::copy_n(bytes.data() + at, n, room.data());
    at += n;
    return n;
  }
  // States the full length even for a body that will break off, so the length promised and the
  // bytes delivered can disagree.
  std::optional<std::uint64_t> declared_length() const override { return bytes.size(); }
  std::string bytes;
  std::optional<std::size_t> fail;
  std::size_t at = 0;
};

// A version read as it arrives lands whole, or the file stays as it was: a body that breaks off,
// one over the limit, a version the disk already has and a file another program changed
// meanwhile leave it untouched, with nothing beside it.
TEST_F(Commands, AStreamedVersionLandsWholeOrLeavesTheFileAsItWas) {
  qm::testing::TempDir dir;
  const auto file = dir / "Plan.docx";
  qm::testing::write_text(file, "old");
  doc().source = DocSource::local(file);
  // Records the file as it is now, so that a later change by another program can be told from the
  // program's own writes.
  doc().file_stamp = *file_stamp_of(file);
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // The first term repeats every 256 bytes; the second shifts the pattern by one every 2048, so a
  // piece that was lost or put in the wrong place changes the content. The 7 extra bytes keep the
  // size off a round block boundary.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 11));
  const auto headers = [](const char* version) {
    return std::vector<std::pair<std::string, std::string>>{{"x-doc-handle", kHandle},
                                                            {"x-doc-version", version}};
  };
  // A size equal to big's selects the patterned body; any other is filled with x. In the last row,
  // version 0 is not newer than the record's disk version 0, so nothing is written.
  struct Case {
    const char* what;
    const char* version;
    std::size_t size;
    std::optional<std::size_t> fail_at;
    core::Answer want;
  } cases[] = {
      {"breaks off", "2", big.size(), 2 * 1024 * 1024,
       core::Answer::error("the page stopped sending the body")},
      {"over the limit", "2", kMaxWriteBackBytes + 1, std::nullopt,
       core::Answer::error("too large")},
      {"not newer", "0", big.size(), std::nullopt,
       core::Answer::json(R"({"status":"skipped","disk_version":0,"error":null})")},
  };
  for (const Case& c : cases) {
    std::string body = c.size == big.size() ? big : std::string(c.size, 'x');
    auto stream = std::make_shared<PiecedBody>(std::move(body), c.fail_at);
    EXPECT_EQ(send_write_back(commands, headers(c.version), "", true, stream), c.want) << c.what;
    EXPECT_EQ(qm::testing::read_file(file), "old") << c.what;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Plan.docx"}) << c.what;
  }

  // Version 2 is still accepted although two attempts at it failed, because neither moved the disk
  // version.
  auto whole = std::make_shared<PiecedBody>(big, std::nullopt);
  EXPECT_EQ(send_write_back(commands, headers("2"), "", true, whole),
            core::Answer::json(R"({"status":"written","disk_version":2,"error":null})"));
  EXPECT_EQ(qm::testing::read_file(file), big);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Plan.docx"});
  // The stamp is of what landed: touched with the same bytes, the file is no conflict.
  qm::testing::write_text(file, big);
  // One changed byte is enough to tell this version from the one before when the file is read
  // back.
  auto next = big;
  next[0] = 'N';
  EXPECT_EQ(send_write_back(commands, headers("3"), "", true,
                            std::make_shared<PiecedBody>(next, std::nullopt))
                .text,
            R"({"status":"written","disk_version":3,"error":null})");
  EXPECT_EQ(qm::testing::read_file(file), next);

  // Another program's edit meanwhile: held, the file is theirs.
  qm::testing::write_text(file, "theirs");
  // The length already differs from the last write; moving the time by five seconds makes the
  // change plain without depending on how finely the file system keeps time.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_EQ(send_write_back(commands, headers("4"), "", true,
                            std::make_shared<PiecedBody>(big, std::nullopt))
                .text,
            R"({"status":"conflict","disk_version":3,"error":null})");
  EXPECT_EQ(qm::testing::read_file(file), "theirs");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Plan.docx"});
  // On a conflict the disk version stays at 3 and the refused bytes are kept whole on the record,
  // so the user's version is not lost while the other program's file stays in place.
  ASSERT_TRUE(doc().held_write);
  EXPECT_EQ(doc().held_write->bytes, std::vector<std::uint8_t>(big.begin(), big.end()));
}

TEST_F(Commands, ExportDataReadsItsHeaders) {
  qm::testing::TempDir dir;
  auto send = [&](std::vector<std::pair<std::string, std::string>> headers) {
    core::Invocation call;
    call.command = "doc_export_data";
    call.caller = caller("doc-0", kSvcDoc);
    call.raw_body = true;
    call.payload = "bytes";
    call.headers = std::move(headers);
    core::Answer got = core::Answer::error("no answer");
    call.resolver = qm::testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
    commands.doc_export_data(std::move(call));
    return got;
  };
  doc().loaded = true;
  // The first export in a fresh fixture gets request number 1, which the headers below must name.
  exports.request_export("doc-0", dir / "copy.docx", "docx", ExportKind::copy);
  EXPECT_EQ(send({{"x-doc-req", "1"}}), core::Answer::error("forbidden"));
  EXPECT_EQ(send({{"x-doc-handle", kHandle}}), core::Answer::error("missing req"));
  // This is 2 to the power of 32, one more than a 32-bit number can hold. It counts as missing
  // instead of wrapping to 0.
  EXPECT_EQ(send({{"x-doc-handle", kHandle}, {"x-doc-req", "4294967296"}}),
            core::Answer::error("missing req"));
  // Well formed, but no export is waiting under that number. The refusals up to here leave request
  // 1 waiting, so the last send can still complete it.
  EXPECT_EQ(send({{"x-doc-handle", kHandle}, {"x-doc-req", "2"}}),
            core::Answer::error("unknown request"));
  // A version that is no number counts as 0.
  EXPECT_EQ(send({{"x-doc-handle", kHandle}, {"x-doc-req", "1"}, {"x-doc-version", "x"}}),
            core::Answer::null());
  EXPECT_EQ(qm::testing::read_file(dir / "copy.docx"), "bytes");
}

TEST_F(Commands, TabBarCommandsActOnTheCallersOwnWindowOnly) {
  const core::Caller bar{"doctabbar-7", "doctabs-7", "qmapp://localhost/tabs.html"};
  OpenDoc mine, theirs;
  mine.name = "Plan.docx";
  mine.tab_window = "doctabs-7";
  theirs.tab_window = "doctabs-3";
  (*docs.open_docs.lock())["doc-8"] = mine;
  (*docs.open_docs.lock())["doc-4"] = theirs;

  // A window with no tabs yet answers an empty list.
  (*docs.tab_windows.lock())["doctabs-7"] = TabWindow{};
  EXPECT_EQ(commands.tabs_state(bar).text, "[]");
  (*docs.tab_windows.lock())["doctabs-7"] = TabWindow{{"doc-8"}, "doc-8"};
  EXPECT_EQ(commands.tabs_state(bar).text,
            R"([{"id":"doc-8","title":"Plan.docx","dirty":false,"active":true}])");

  // Answers null like a close that works, so only the recorded calls show that nothing was passed
  // on. An unknown label is treated the same way.
  EXPECT_EQ(commands.tabs_close(bar, "doc-4").text, "null");  // another window's tab
  EXPECT_EQ(commands.tabs_close(bar, "doc-99").text, "null");
  EXPECT_EQ(commands.tabs_close(bar, "doc-8").text, "null");
  EXPECT_EQ(commands.tabs_activate(bar, "doc-4").text, "null");
  EXPECT_EQ(commands.tabs_new(bar).text, "null");
  // Of the three closes only the one for the caller's own tab arrives. The activation is passed on
  // with the label as given, but always for the caller's window, doctabs-7.
  EXPECT_EQ(tabs.asked,
            (std::vector<std::string>{"close doc-8", "activate doctabs-7 doc-4", "new"}));

  tabs.asked.clear();
  // Each caller has one thing wrong: the view is a document instead of the tab bar, the page is
  // from another scheme, or there is no URL. The tab and window they name do exist, so the refusal
  // comes from the caller alone.
  for (const core::Caller& who :
       {core::Caller{"doc-8", "doctabs-7", "qmapp://localhost/tabs.html"},
        core::Caller{"doctabbar-7", "doctabs-7", "https://localhost/tabs.html"},
        core::Caller{"doctabbar-7", "doctabs-7", std::nullopt}}) {
    EXPECT_EQ(commands.tabs_state(who).text, "forbidden") << who.webview_label;
    EXPECT_EQ(commands.tabs_close(who, "doc-8").text, "forbidden");
    EXPECT_EQ(commands.tabs_activate(who, "doc-8").text, "forbidden");
    EXPECT_EQ(commands.tabs_new(who).text, "forbidden");
  }
  EXPECT_TRUE(tabs.asked.empty());
}

}  // namespace
}  // namespace qm::docs
