// The files API and the WOPI host behind the real routes, over loopback sockets, with an engine
// of the test's own for conversions and the editor's address.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "local/files/engine_convert.h"
#include "local/files/file_registry.h"
#include "local/files/local_files_api.h"
#include "local/files/office_file.h"
#include "local/files/wopi_time.h"
#include "local/proxy/engine_discovery.h"
#include "local/proxy/engine_proxy.h"
#include "local/transport/request_reader.h"
#include "local/wopi/check_file_info.h"
#include "local/wopi/local_wopi_host.h"
#include "loopback_client.h"
#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::local {
namespace {

using nlohmann::json;
using testing::body_of;
using testing::Client;

// Drives registration, download, conversion, opening and WOPI saves as raw HTTP requests and
// compares status lines, headers and bodies, often byte for byte. A test usually registers a file
// through the files API, takes its id and token, and then calls either API with them. Both APIs
// work on the one registry of the fixture, so a save through WOPI shows up in a later download,
// and tests also look into that registry directly. The clock is a number the test sets, which
// makes time stamps exact. The last tests call the helpers for times, names, signatures and the
// conversion form without any socket.
const std::string kZip = std::string("PK\x03\x04", 4) + "zip body";
const std::string kOle = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "ole body";

// Answers discovery and conversions; keeps what each conversion sent.
class ConvertingEngine final : public ConnectionHandler {
 public:
  // Runs on the listener's threads while the test's own thread reads `converts` and changes
  // `answer`, so both are touched only under the mutex here.
  void handle(Connection& c) override {
    const auto got = testing::read_request(c);
    if (!got) return;
    const LocalRequest& r = *got;
    const auto body = read_request_body(c, r, bodies);
    std::string out;
    if (r.path == "/docs/hosting/discovery") {
      // The scheme, host and port in this address are not the test engine's: the open test expects
      // only the path and query of it to reach the editor's address.
      out =
          "<wopi-discovery><app><action urlsrc=\"http://127.0.0.1:9/docs/browser/abc/"
          "editor.html?\"/></app></wopi-discovery>";
    } else {
      // The lock covers the record and the copy of the answer, and ends before the socket write,
      // so a slow client cannot hold up the test thread.
      std::lock_guard lock(mutex);
      // Keeps the head exactly as received, in front of the body, so that a test can compare the
      // whole request with what convert_request builds.
      converts.push_back(r.head + body.bytes);
      out = answer;
    }
    c.write_all("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(out.size()) + "\r\n\r\n" +
                out);
    c.finish();
  }
  // Guards `converts` and `answer`. A test that reads `converts` takes it itself and must let go
  // before calling set_answer, which locks it again.
  std::mutex mutex;
  std::vector<std::string> converts;
  void set_answer(std::string text) {
    std::lock_guard lock(mutex);
    answer = std::move(text);
  }
  std::string answer = "%PDF-1.4 converted";
  BodyBudget bodies{1 << 24};
};

// Knows two windows, so that tests can ask for one window's file with the other's valid handle.
struct Handles final : LocalDocumentHandles {
  bool local_route_handle(std::string_view h) override { return h == "win-a" || h == "win-b"; }
};

// Members are built in the order they are declared and destroyed in reverse, and several hold
// references to earlier ones. The registry's clock reads `fixed_now`, the proxy uses `at` and
// `bodies`, and the host serves `parts.routes`. Keep each one below what it refers to.
class FilesAndWopi : public ::testing::Test {
 protected:
  FilesAndWopi() {
    auto started = Listener::start(engine);
    engine_listener = std::move(*started);
    // Set after the proxy and the routes were built. They got `at` by reference, so they see the
    // port now, and tests can later reset it to play an engine that is gone.
    at.port = engine_listener->port();
  }
  // The answer to one request of window `handle` below "/v1/office/files/".
  std::string files(const std::string& method, const std::string& rest,
                    const std::string& body = "", const std::string& handle = "win-a") {
    return host.ask(method + " /v1/office/files/" + rest + " HTTP/1.1\r\n" + host.host_header() +
                    "x-doc-handle: " + handle +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // The Host line carries the address that the open test finds in WOPISrc, not the port the host
  // really listens on. Each header in `extra` must end with its own line break, because
  // Content-Length follows directly.
  std::string wopi(const std::string& method, const std::string& target,
                   const std::string& extra = "", const std::string& body = "") {
    return host.ask(method + " /wopi/files/" + target + " HTTP/1.1\r\nHost: 127.0.0.1:18000\r\n" +
                    extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // Registers `body` for window "win-a": its id and token.
  std::pair<std::string, std::string> link(const std::string& body, const std::string& name) {
    // The name is percent-encoded because it goes into the request line, where the space in "Mein
    // Plan ä.docx" would end the target early.
    const json got =
        json::parse(body_of(files("PUT", "local-link?name=" + util::percent_encode(name), body)));
    // `at` throws when registration was refused, so the test fails here and not later with an
    // empty id. `body` must therefore be one that registration accepts.
    const std::string id = got.at("id");
    return {id, registry.find(id)->token};
  }
  static std::string status_line(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
  }

  ConvertingEngine engine;
  std::unique_ptr<Listener> engine_listener;
  testing::EngineAt at;
  Handles handles;
  // Milliseconds since 1970, here 2023-11-14T22:13:20.123Z. Atomic because the host's threads read
  // it through the registry's clock while a test may move it on.
  std::atomic<std::uint64_t> fixed_now{1700000000123};
  FileRegistry registry{[this] { return fixed_now.load(); }};
  BodyBudget bodies{std::size_t{256} << 20};
  LocalEngineProxy proxy{at, bodies};
  // The port the host listens on is only known once it runs: the discovery and the WOPI host
  // get it from the running host in the test's own build-up.
  struct Parts {
    // The initializers pass earlier members on to later ones, which works only while `discovery`,
    // `files`, `wopi` and `routes` are declared in that order. 4711 and "Tester" come back in the
    // CheckFileInfo answer as the port of PostMessageOrigin and as UserFriendlyName.
    Parts(FileRegistry& r, engine::HostEngine& e, LocalDocumentHandles& h, LocalEngineProxy& p)
        : discovery(0),
          files(r, e, discovery),
          wopi(r, 4711, "Tester"),
          routes(h, p, files, wopi) {}
    EngineDiscovery discovery;
    LocalFilesRoutes files;
    LocalWopiHost wopi;
    LocalRoutes routes;
  } parts{registry, at, handles, proxy};
  // Declared last, so it is destroyed first, before the routes it serves and the state behind
  // them.
  testing::RunningHost host{parts.routes, std::size_t{256} << 20};
};

TEST_F(FilesAndWopi, RegistrationChecksTheBytesTheirHashAndTheName) {
  const std::string digest = util::hex_lower(util::sha256(kZip));
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF. The upper-case digest must be accepted like the lower-case one.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The refused rows sit just beside the accepted ones: three of the four zip signature bytes,
  // four bytes with the wrong ending, seven of the eight OLE2 bytes, a digest of 63 digits, and
  // one of the right length with the wrong value.
  struct Row {
    std::string query, body, want;  // want: the error code, or the ext registered
  } rows[] = {
      {"?name=Plan.docx", kZip, "docx"},
      {"?name=Plan.DOCX&sha256=" + upper, kZip, "docx"},
      {"?name=README", kOle, ""},
      {"", "", "docx"},  // an empty body is registered unchecked, as "Document.docx"
      {"?name=a.docx", std::string("PK\x03", 3), "not_an_office_file"},
      {"?name=a.docx", "PKzz", "not_an_office_file"},
      {"?name=a.doc", kOle.substr(0, 7), "not_an_office_file"},
      {"?name=a.docx&sha256=" + digest.substr(1), kZip, "checksum_mismatch"},
      {"?name=a.docx&sha256=" + std::string(64, '0'), kZip, "checksum_mismatch"},
  };
  for (const Row& r : rows) {
    const std::string answer = files("PUT", "local-link" + r.query, r.body);
    const json got = json::parse(body_of(answer));
    // `want` serves both outcomes, and a mix-up still fails: a row that should be refused but is
    // registered compares its ext with an error code, and the reverse compares an error code with
    // an ext.
    if (got.contains("error")) {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request") << r.query;
      EXPECT_EQ(got["error"], r.want) << r.query;
      continue;
    }
    // Stops the test here because `got` is const, and operator[] with a missing key is undefined
    // on a const json.
    ASSERT_TRUE(got.contains("id")) << r.query << " " << answer;
    EXPECT_EQ(got["version"], 1);
    const std::string id = got["id"];
    EXPECT_EQ(id.size(), 32u);
    const auto file = registry.find(id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ext, r.want) << r.query;
    EXPECT_EQ(file->handle, "win-a");
    EXPECT_EQ(file->token.size(), 64u);
    EXPECT_EQ(*file->content, r.body);
    EXPECT_EQ(file->modified_ms, fixed_now.load());
    if (r.query.empty()) {
      EXPECT_EQ(file->name, "Document.docx");
    }
  }
  // Another method on "local-link", or more segments, is taken as a file id.
  EXPECT_EQ(body_of(files("POST", "local-link", kZip)), R"({"error":"not_found"})");
  EXPECT_EQ(body_of(files("PUT", "local-link/x", kZip)), R"({"error":"not_found"})");
}

TEST_F(FilesAndWopi, ABodyOver50MiBOrOneThatDoesNotArriveIsTooLarge) {
  const std::string big(kMaxFileBytes + 1, 'x');
  // The body is not an Office file either, so this also shows that the size is judged before the
  // signature.
  const std::string answer = files("PUT", "local-link?name=big.docx", big);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(body_of(answer), R"({"error":"too_large"})");
  Client c(host.port());
  // Announces 100 bytes, sends four and ends the sending side, so the host sees the end of the
  // stream instead of waiting for the other 96.
  c.send("PUT /v1/office/files/local-link HTTP/1.1\r\n" + host.host_header() +
         "x-doc-handle: win-a\r\nContent-Length: 100\r\n\r\nPK\x03\x04");
  c.close_sending();
  EXPECT_EQ(body_of(c.answer()), R"({"error":"too_large"})");
  EXPECT_EQ(registry.size(), 0u);
}

TEST_F(FilesAndWopi, EachFileBelongsToItsWindow) {
  const auto [id, token] = link(kZip, "Plan.docx");
  const json meta = json::parse(body_of(files("GET", id)));
  // Compares the whole object, so an added field, such as the token, would fail the test.
  EXPECT_EQ(meta, (json{{"id", id},
                        {"name", "Plan.docx"},
                        {"ext", "docx"},
                        {"version", 1},
                        {"size", kZip.size()}}));
  const std::string download = files("GET", id + "/download");
  EXPECT_NE(download.find("\r\nx-wopi-itemversion: 1\r\n"), std::string::npos);
  EXPECT_EQ(body_of(download), kZip);
  // Another window's handle, an unknown id and unknown routes: 404, never 401.
  for (const auto& [method, rest, handle] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET", id, "win-b"},
           {"GET", id + "/download", "win-b"},
           {"DELETE", id, "win-b"},
           {"GET", std::string(32, '0'), "win-a"},
           {"GET", id + "/elsewhere", "win-a"},
           {"POST", id, "win-a"},
           {"DELETE", id + "/download", "win-a"},
           {"GET", id + "/download/more", "win-a"},
       }) {
    // A file of another window gets the same answer as an id that does not exist, so the caller
    // cannot tell the two apart.
    const std::string answer = files(method, rest, "", handle);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 404 Not Found") << method << " " << rest;
    EXPECT_EQ(body_of(answer), R"({"error":"not_found"})");
  }
  // Succeeds only because the DELETE sent with win-b's handle in the loop above left the file in
  // place.
  const std::string removed = files("DELETE", id);
  EXPECT_EQ(status_line(removed), "HTTP/1.1 204 No Content");
  EXPECT_NE(removed.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(body_of(files("GET", id)), R"({"error":"not_found"})");
}

TEST_F(FilesAndWopi, DroppingAWindowsFilesLeavesTheOthers) {
  const auto [mine, token] = link(kZip, "a.docx");
  const std::string theirs =
      json::parse(body_of(files("PUT", "local-link", kZip, "win-b"))).at("id");
  registry.drop_for_handle("win-a");
  EXPECT_FALSE(registry.find(mine));
  EXPECT_TRUE(registry.find(theirs));
  // The token was right until the file was dropped. WOPI answers 401 and not 404 here, as it does
  // for an id it has never known.
  EXPECT_EQ(status_line(wopi("GET", mine + "?access_token=" + token)), "HTTP/1.1 401 Unauthorized");
}

TEST_F(FilesAndWopi, ConversionsGoThroughTheEngine) {
  const auto [id, token] = link(kZip, "Mein Plan ä.docx");
  const std::string ok = files("POST", id + "/convert?to=pdf");
  EXPECT_EQ(status_line(ok), "HTTP/1.1 200 OK");
  EXPECT_NE(ok.find("\r\nx-wopi-itemversion: 1\r\n"), std::string::npos);
  EXPECT_EQ(body_of(ok), "%PDF-1.4 converted");
  {
    // The block ends the lock before the rows below call set_answer. std::mutex cannot be locked
    // twice by one thread, and the engine needs it for each further conversion.
    std::lock_guard lock(engine.mutex);
    ASSERT_EQ(engine.converts.size(), 1u);
    const std::string& sent = engine.converts[0];
    // "boundary=" has nine characters, so the position lands on the first dash of the value. The
    // boundary is 30 characters long, "----qm" and 24 more, and is read back from the request
    // because the test did not choose it.
    const std::size_t at_boundary = sent.find("boundary=----qm") + 9;
    const std::string boundary = sent.substr(at_boundary, 30);
    const auto want = convert_request(at.port.value(), kZip, "Mein Plan ä.docx", "pdf", boundary);
    EXPECT_EQ(sent, want.head + want.body);
  }
  // The format name is case-sensitive, so "PDF" is refused like a missing one. A pdf answer must
  // look like a PDF and an empty odt answer counts as a failure, while the txt answer is passed on
  // as it came.
  struct Row {
    std::string to, engine_answer;
    std::string status, body;
  } rows[] = {
      {"PDF", "", "HTTP/1.1 400 Bad Request", R"({"error":"bad_format"})"},
      {"", "", "HTTP/1.1 400 Bad Request", R"({"error":"bad_format"})"},
      {"pdf", "not a pdf at all", "HTTP/1.1 502 Bad Gateway", R"({"error":"convert_failed"})"},
      {"odt", "", "HTTP/1.1 502 Bad Gateway", R"({"error":"convert_failed"})"},
      {"txt", "plain text", "HTTP/1.1 200 OK", "plain text"},
  };
  for (const Row& r : rows) {
    engine.set_answer(r.engine_answer);
    const std::string answer = files("POST", id + "/convert" + (r.to.empty() ? "" : "?to=" + r.to));
    EXPECT_EQ(status_line(answer), r.status) << r.to;
    EXPECT_EQ(body_of(answer), r.body) << r.to;
  }
  // An OLE2 file is an encrypted newer document unless its name says it is an old one.
  engine.set_answer("%PDF ok");
  const auto [locked, t1] = link(kOle, "Secret.docx");
  // The engine would answer with a good PDF at this point, so the refusal comes from the file's
  // bytes and name, not from a failed conversion.
  EXPECT_EQ(body_of(files("POST", locked + "/convert?to=pdf")),
            R"({"error":"password_protected"})");
  // The upper-case ending shows that the old format is recognised whatever the case of the name.
  const auto [old, t2] = link(kOle, "Old.DOC");
  EXPECT_EQ(body_of(files("POST", old + "/convert?to=pdf")), "%PDF ok");
  // No engine: 503, and the file is unchanged.
  at.port.reset();
  EXPECT_EQ(body_of(files("POST", id + "/convert?to=pdf")), R"({"error":"office_unavailable"})");
  EXPECT_EQ(*registry.find(id)->content, kZip);
}

TEST_F(FilesAndWopi, OpenGivesTheEditorsAddressAndTheToken) {
  const auto [id, token] = link(kZip, "Plan.docx");
  const json got = json::parse(body_of(files("POST", id + "/open")));
  // Of the discovered address only the path and query remain. WOPISrc is percent-encoded as a
  // whole, so its colons and slashes become %3A and %2F and it stays one query value.
  EXPECT_EQ(got["action_url"],
            "/docs/browser/abc/editor.html?WOPISrc=http%3A%2F%2F127.0.0.1%3A18000"
            "%2Fwopi%2Ffiles%2F" +
                id + "&lang=en");
  EXPECT_EQ(got["access_token"], token);
  EXPECT_EQ(got["access_token_ttl"], 0);
  EXPECT_EQ(got["can_write"], true);
  EXPECT_EQ(got["file"],
            (json{{"id", id}, {"name", "Plan.docx"}, {"ext", "docx"}, {"version", 1}}));
  EXPECT_EQ(at.starts, 1);  // the files API may start the engine; the proxy never does
  at.port.reset();
  // The same file was opened a moment ago, but the address found then does not stand in for an
  // engine that is no longer there.
  const std::string failed = files("POST", id + "/open");
  EXPECT_EQ(status_line(failed), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(json::parse(body_of(failed)),
            (json{{"error", "office_unavailable"},
                  {"message", "The offline editor did not start in time."}}));
}

TEST_F(FilesAndWopi, TheAccessCheckComesFirst) {
  const auto [id, token] = link(kZip, "Plan.docx");
  // The first five rows lack a token that fits the id: one changed character, one character short,
  // none, and a real token with an unknown or empty id. The others carry the right token and so
  // get as far as the path and method checks. The POST without X-WOPI-Override ends in 501.
  struct Row {
    std::string method, target, status, body;
  } rows[] = {
      {"GET", id + "?access_token=" + token.substr(0, 63) + "x", "HTTP/1.1 401 Unauthorized", ""},
      {"GET", id + "?access_token=" + token.substr(0, 63), "HTTP/1.1 401 Unauthorized", ""},
      {"GET", id, "HTTP/1.1 401 Unauthorized", ""},
      {"GET", std::string(32, '0') + "?access_token=" + token, "HTTP/1.1 401 Unauthorized", ""},
      {"GET", "?access_token=" + token, "HTTP/1.1 401 Unauthorized", ""},
      {"GET", id + "/contents/more?access_token=" + token, "HTTP/1.1 404 Not Found",
       R"({"error":"not_found"})"},
      {"GET", id + "/other?access_token=" + token, "HTTP/1.1 404 Not Found",
       R"({"error":"not_found"})"},
      {"PUT", id + "/contents?access_token=" + token, "HTTP/1.1 404 Not Found", ""},
      {"DELETE", id + "?access_token=" + token, "HTTP/1.1 404 Not Found", ""},
      {"POST", id + "/contents?access_token=" + token, "HTTP/1.1 501 Not Implemented", ""},
  };
  for (const Row& r : rows) {
    const std::string answer = wopi(r.method, r.target);
    EXPECT_EQ(status_line(answer), r.status) << r.method << " " << r.target;
    EXPECT_EQ(body_of(answer), r.body) << r.target;
    if (r.body.empty()) {
      EXPECT_NE(answer.find("Content-Type: text/plain\r\n"), std::string::npos);
    }
  }
}

TEST_F(FilesAndWopi, CheckFileInfoAndGetFile) {
  const auto [id, token] = link(kZip, "Plan.docx");
  const std::string info = body_of(wopi("GET", id + "?access_token=" + token));
  // Compared as text, so the order of the keys and the types count too: Version is a string and
  // Size a number. The size 12 is the four signature bytes and the eight of "zip body".
  EXPECT_EQ(info,
            R"({"BaseFileName":"Plan.docx","Size":12,"Version":"1",)"
            R"("LastModifiedTime":"2023-11-14T22:13:20.123Z","OwnerId":"local","UserId":"local",)"
            R"("UserFriendlyName":"Tester","UserCanWrite":true,"UserCanNotWriteRelative":true,)"
            R"("UserCanRename":false,"SupportsUpdate":true,"SupportsLocks":false,)"
            R"("SupportsRename":false,"PostMessageOrigin":"http://127.0.0.1:4711",)"
            R"("IsAdminUser":false,"EnableShare":false,"HideExportOption":false,)"
            R"("DisablePrint":false,"DownloadAsPostMessage":true,"EnableInsertRemoteImage":false,)"
            R"("EnableRemoteLinkPicker":false})");
  const std::string contents = wopi("GET", id + "/contents?access_token=" + token);
  EXPECT_NE(contents.find("\r\nX-WOPI-ItemVersion: 1\r\n"), std::string::npos);
  EXPECT_EQ(body_of(contents), kZip);
  // The lock family: 200, empty, nothing changes and no body is read.
  const std::string lock = wopi("POST", id + "?access_token=" + token, "X-WOPI-Override: LOCK\r\n");
  EXPECT_EQ(status_line(lock), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(lock), "");
  EXPECT_EQ(registry.find(id)->version, 1u);
}

TEST_F(FilesAndWopi, PutFileChecksTheTimeStampAndRaisesTheVersion) {
  const auto [id, token] = link(kZip, "Plan.docx");
  const std::string target = id + "/contents?access_token=" + token;
  const std::string first_stamp = "2023-11-14T22:13:20.123Z";  // fixed_now
  // The override is sent in lower case here and in upper case in the cut-off test, so its case
  // must not matter. As in `wopi`, each header passed in needs its line break.
  auto put = [&](const std::string& headers, const std::string& body) {
    return wopi("POST", target, "X-WOPI-Override: put\r\n" + headers, body);
  };
  // The stamp CheckFileInfo gave: accepted; the same old stamp again: the conflict.
  const std::string saved = put("X-COOL-WOPI-Timestamp: " + first_stamp + "\r\n", "v2");
  EXPECT_EQ(status_line(saved), "HTTP/1.1 200 OK");
  EXPECT_NE(saved.find("\r\nX-WOPI-ItemVersion: 2\r\n"), std::string::npos);
  // Same millisecond: one later.
  const std::string second_stamp = "2023-11-14T22:13:20.124Z";
  // The clock has not moved since registration, so the save takes the old time plus one
  // millisecond. Without that step both versions would carry one stamp, and the stale save below
  // could not be told from a fresh one.
  EXPECT_EQ(body_of(saved), R"({"LastModifiedTime":")" + second_stamp + R"("})");
  const std::string stale = put("x-cool-wopi-timestamp: " + first_stamp + "\r\n", "lost");
  EXPECT_EQ(status_line(stale), "HTTP/1.1 409 Conflict");
  EXPECT_EQ(json::parse(body_of(stale)),
            (json{{"COOLStatusCode", 1010}, {"LOOLStatusCode", 1010}}));
  // The first stamp header wins over the second; the second alone is checked; none: unchecked.
  EXPECT_EQ(status_line(put("x-cool-wopi-timestamp: " + second_stamp +
                                "\r\nx-lool-wopi-timestamp: " + first_stamp + "\r\n",
                            "v3")),
            "HTTP/1.1 200 OK");
  // By now "v3" has moved the stamp to .125, so the .124 sent here is stale. It was current for
  // the save before.
  EXPECT_EQ(status_line(put("x-lool-wopi-timestamp: " + second_stamp + "\r\n", "lost")),
            "HTTP/1.1 409 Conflict");
  EXPECT_EQ(status_line(put("", "v4")), "HTTP/1.1 200 OK");
  const auto file = registry.find(id);
  EXPECT_EQ(*file->content, "v4");
  // Registration is version 1 and the accepted saves v2, v3 and v4 raise it to 4. The two refused
  // ones count neither here nor in the time, which went up by three milliseconds from .123 to
  // .126.
  EXPECT_EQ(file->version, 4u);
  EXPECT_EQ(file->modified_ms, fixed_now.load() + 3);
  // The document page sees the save.
  const std::string download = files("GET", id + "/download");
  EXPECT_NE(download.find("\r\nx-wopi-itemversion: 4\r\n"), std::string::npos);
  EXPECT_EQ(body_of(download), "v4");
  // Time goes on: the save takes the clock's time.
  fixed_now += 10000;
  // The clock is now far ahead of the stored time, so the save takes the clock's value and adds
  // nothing.
  EXPECT_EQ(status_line(put("", "v5")), "HTTP/1.1 200 OK");
  EXPECT_EQ(registry.find(id)->modified_ms, fixed_now.load());
}

TEST_F(FilesAndWopi, ASaveCutOffHalfWayChangesNothing) {
  const auto [id, token] = link(kZip, "Plan.docx");
  {
    Client c(host.port());
    // Announces 40 MiB, which is below the limit of 50, so the 413 comes from the missing half and
    // not from the size.
    c.send("POST /wopi/files/" + id + "/contents?access_token=" + token +
           " HTTP/1.1\r\nHost: 127.0.0.1:18000\r\nX-WOPI-Override: PUT\r\nContent-Length: " +
           std::to_string(40u << 20) + "\r\n\r\n");
    c.send(std::string(20u << 20, 'x'));
    c.close_sending();  // the engine is gone
    EXPECT_EQ(status_line(c.answer()), "HTTP/1.1 413 Payload Too Large");
  }
  const auto file = registry.find(id);
  EXPECT_EQ(*file->content, kZip);
  EXPECT_EQ(file->version, 1u);
}

TEST_F(FilesAndWopi, TheAnswerToA70MiBUploadReachesTheClientStillSending) {
  Client c(host.port());
  // Sending needs its own thread: 70 MiB do not fit into the socket buffers, and a client that
  // sent everything before reading could block or miss the answer.
  std::thread sender([&] {
    c.send("PUT /v1/office/files/local-link HTTP/1.1\r\n" + host.host_header() +
           "x-doc-handle: win-a\r\nContent-Length: " + std::to_string(70u << 20) + "\r\n\r\n");
    c.send(std::string(70u << 20, 'x'));  // fails part way once the host has closed
  });
  const std::string answer = c.answer();
  // Joined before the checks, because `sender` uses `c` by reference and destroying a thread that
  // is still joinable ends the program.
  sender.join();
  EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(body_of(answer), R"({"error":"too_large"})");
}

TEST(WopiTime, FourFigureYearsAndPaddedFields) {
  // The rows cover the epoch, the leap day of 2000 with 7 ms padded to "007", and the last
  // millisecond of the year 9999. One millisecond later the year takes five digits and is not cut.
  const std::pair<std::uint64_t, const char*> rows[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951782400007, "2000-02-29T00:00:00.007Z"},
      {1700000000123, "2023-11-14T22:13:20.123Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& [ms, want] : rows) EXPECT_EQ(wopi_time(ms), want) << ms;
}

TEST(OfficeFiles, NamesAndSignatures) {
  EXPECT_EQ(office_ext("a.b.DocX"), "docx");
  EXPECT_EQ(office_ext("README"), "");
  // The space, the "ä" and the slash each become one underscore, although "ä" is two bytes in
  // UTF-8. The replacement goes by character, not by byte.
  EXPECT_EQ(form_file_name("Mein Plan ä/1.docx"), "Mein_Plan___1.docx");
  EXPECT_TRUE(is_office_file(kOle.substr(0, 8)));
  EXPECT_FALSE(is_ole2_file(kOle.substr(0, 7)));
  // The first name that is not null wins, and "Me" stands in when both are null.
  EXPECT_EQ(friendly_user_name("ann", "bob"), "ann");
  EXPECT_EQ(friendly_user_name(nullptr, "bob"), "bob");
  EXPECT_EQ(friendly_user_name(nullptr, nullptr), "Me");
}

TEST(ConvertForm, ByteForByte) {
  const auto r = convert_request(4242, "DATA", "a b.docx", "odt", "----qmBOUNDARY");
  // Each delimiter in the body is the boundary with two more dashes in front, so the four of
  // "----qmBOUNDARY" become six. The closing one has two more at its end.
  EXPECT_EQ(r.body,
            "------qmBOUNDARY\r\nContent-Disposition: form-data; name=\"data\"; "
            "filename=\"a_b.docx\"\r\nContent-Type: application/octet-stream\r\n\r\nDATA\r\n"
            "------qmBOUNDARY--\r\n");
  // The target format travels in the path and not in the form, and Content-Length counts the body
  // alone.
  EXPECT_EQ(r.head,
            "POST /docs/cool/convert-to/odt HTTP/1.1\r\nHost: 127.0.0.1:4242\r\n"
            "Content-Type: multipart/form-data; boundary=----qmBOUNDARY\r\n"
            "Content-Length: " +
                std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace qm::local
