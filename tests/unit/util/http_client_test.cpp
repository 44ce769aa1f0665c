/*
 * Runs the HTTP client against small servers living in the test process, whose handlers choose
 * answers by request target and whose request logs are checked afterwards. A test thus sees both
 * ends: what the client returned, and which headers, methods and bodies arrived on each hop.
 * Redirects get the closest attention, with their effect on credentials, methods, limits and the
 * caller's veto. Further tests cover time-outs, connection reuse, streaming with early stops, and
 * downloads that resume a partial file. Handlers capture locals by reference, so those locals must
 * outlive the requests that use them.
 */
#include "util/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/http_server.h"
#include "support/test_files.h"

namespace qm::util {
namespace {

using qm::testing::FullListener;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;
using namespace std::chrono_literals;

HttpClient make_client(std::chrono::milliseconds connect_timeout = 20s) {
  auto client = http_client({connect_timeout});
  if (!client) ADD_FAILURE() << client.error();
  return std::move(client).value();
}

TestResponse ok(std::string body = "ok") {
  return {200, {}, std::move(body)};
}
// The "moved" body lets tests tell whether a redirect's own answer reached the caller or was
// passed over.
TestResponse redirect(int status, std::string location) {
  return {status, {{"Location", std::move(location)}}, "moved"};
}

TEST(HttpClient, SendsTheFixedUserAgentAndDefaultAcceptOnEveryHop) {
  TestHttpServer server([](const TestRequest& r) {
    return r.target == "/start" ? redirect(302, "/end") : ok("done");
  });
  auto client = make_client();
  auto res = client.send({"GET", server.url("/start")});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "done");
  // The Location was the relative "/end", so the client has to resolve it against the address it
  // asked, and reports the final address instead of the first.
  EXPECT_EQ(res->url, server.url("/end"));
  auto second = client.send({"GET", server.url("/x"), {{"Accept", "application/json"}}});
  ASSERT_TRUE(second);

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs)
    EXPECT_EQ(r.header("user-agent"), "Quillmark-Desktop/1.4.3 engine-pack");
  EXPECT_EQ(reqs[0].header("accept"), "*/*");
  EXPECT_EQ(reqs[2].header("accept"), "application/json");
}

// The inodes of the process's TCP sockets.
std::set<std::string> tcp_socket_inodes() {
  std::set<std::string> inodes;
  // These tables cover the whole network namespace, other processes' sockets included. Matching
  // them against this process's descriptors, as inheritable_connections does, narrows them down.
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      // Leaves the tenth field of the row in field, which is the inode in this table's layout.
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      inodes.insert(field);
    }
  }
  return inodes;
}

// The process's TCP connections that a child it starts would inherit.
int inheritable_connections() {
  const std::set<std::string> tcp = tcp_socket_inodes();
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with("socket:[")) continue;
    // The link reads like "socket:[12345]". Dropping the eight characters in front and the bracket
    // at the end leaves 12345, the form the inode set holds. Sockets that are not TCP are passed
    // over here.
    if (!tcp.contains(target.substr(8, target.size() - 9))) continue;
    const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    // A descriptor closed since the listing gives -1 and is not counted. Without FD_CLOEXEC a
    // descriptor survives exec and would reach a started program.
    if (flags != -1 && !(flags & FD_CLOEXEC)) ++count;
  }
  return count;
}

TEST(HttpClient, ItsConnectionsAreNotInheritedByChildren) {
  int while_connected = -1;
  TestHttpServer server([&](const TestRequest&) {
    // Counted inside the handler because the client's connection is certainly open then. The
    // server shares the process, so its own sockets are counted too and need the close-on-exec
    // flag as well. The initial -1 would show that the handler never ran.
    while_connected = inheritable_connections();
    return ok();
  });
  auto client = make_client();
  ASSERT_TRUE(client.send({"GET", server.url("/")}));
  EXPECT_EQ(while_connected, 0);
}

TEST(HttpClient, MethodsBodiesAndAnswers) {
  TestHttpServer server([](const TestRequest& r) {
    TestResponse res{201, {{"X-Method", r.method}, {"X-Echo", r.header("x-in")}}, r.body};
    return res;
  });
  auto client = make_client();
  struct Case {
    // The POST body holds a zero byte, so its length must be carried along and not found by
    // looking for the end of a C string.
    std::string method, body;
  } cases[] = {{"GET", ""},         {"POST", std::string("a\0b", 3)},
               {"PUT", "put body"}, {"PUT", ""},
               {"DELETE", ""},      {"HEAD", ""}};
  for (const auto& c : cases) {
    auto res = client.send({c.method, server.url("/m"), {{"X-In", "v"}}, c.body});
    ASSERT_TRUE(res) << c.method << ": " << res.error().message;
    EXPECT_EQ(res->status, 201);
    // An answer to HEAD has no body by the rules of HTTP, though the headers still arrive.
    EXPECT_EQ(res->body, c.method == "HEAD" ? "" : c.body) << c.method;
    ASSERT_NE(find_header(res->headers, "x-method"), nullptr);
    EXPECT_EQ(*find_header(res->headers, "X-METHOD"), c.method);
    EXPECT_EQ(*find_header(res->headers, "x-echo"), "v");
  }
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].method, cases[i].method);
    EXPECT_EQ(reqs[i].body, cases[i].body);
    // No content type or 100-continue that the caller did not ask for.
    EXPECT_FALSE(reqs[i].has_header("content-type")) << cases[i].method;
    EXPECT_FALSE(reqs[i].has_header("expect")) << cases[i].method;
  }
  EXPECT_EQ(reqs[3].header("content-length"), "0");  // an empty PUT still says so
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  TestHttpServer server([](const TestRequest&) { return ok(); });
  auto client = make_client();
  // In turn: a line break in the value, a space in the name, an empty name, and a zero byte in the
  // value, kept by the explicit length 2.
  for (const HttpHeaders& headers :
       {HttpHeaders{{"X-A", "1\r\nX-Injected: 1"}}, HttpHeaders{{"X A", "1"}},
        HttpHeaders{{"", "1"}}, HttpHeaders{{"X-A", std::string("1\0", 2)}}}) {
    auto res = client.send({"GET", server.url("/"), headers});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message, "invalid header");
  }
  EXPECT_FALSE(client.send({"GE T", server.url("/")}));
  // The refusals happen before anything is sent; the method with a space in it did not get out
  // either.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, KeepsNoCookies) {
  TestHttpServer server([](const TestRequest&) {
    return TestResponse{200, {{"Set-Cookie", "session=secret; Path=/"}}, "x"};
  });
  auto client = make_client();
  // One client makes all three requests, since a cookie store would show only when the same client
  // comes back.
  ASSERT_TRUE(client.send({"GET", server.url("/a")}));
  ASSERT_TRUE(client.send({"GET", server.url("/b")}));
  ASSERT_TRUE(client.send({"GET", server.url("/c"), {{"Cookie", "mine=1"}}}));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(reqs[1].has_header("cookie"));
  EXPECT_EQ(reqs[2].header("cookie"), "mine=1");
}

TEST(HttpClient, CredentialsStayWithTheOriginTheyWereMeantFor) {
  TestHttpServer other([](const TestRequest&) { return ok("other"); });
  // The two servers redirect to each other, so neither handler can name the other server at
  // construction. The pointer closes the circle and is set before the first request is made.
  TestHttpServer* bouncer = nullptr;
  TestHttpServer server([&](const TestRequest& r) {
    if (r.target == "/same") return redirect(307, "/landed");
    if (r.target == "/port") return redirect(302, other.url("/landed"));
    // The same server under another host name: a different origin, even though the request ends up
    // at the same listener.
    if (r.target == "/host") return redirect(302, server.url("/landed", "localhost"));
    if (r.target == "/away-and-back") return redirect(302, bouncer->url("/hop"));
    return ok();
  });
  TestHttpServer bounce([&](const TestRequest&) { return redirect(302, server.url("/landed")); });
  bouncer = &bounce;

  struct Case {
    std::string path;
    bool kept;
  } cases[] = {{"/same", true}, {"/port", false}, {"/host", false}};
  for (const auto& c : cases) {
    auto client = make_client();
    auto res =
        client.send({"GET",
                     server.url(c.path),
                     {{"Cookie", "sid=1"}, {"Authorization", "Bearer t"}, {"X-Other", "y"}}});
    ASSERT_TRUE(res) << c.path << ": " << res.error().message;
    EXPECT_EQ(res->status, 200);
    // Only "/port" lands on the other server; the remaining paths end at the one first asked.
    const TestRequest landed =
        c.path == "/port" ? other.requests().back() : server.requests().back();
    EXPECT_EQ(landed.target, "/landed");
    EXPECT_EQ(landed.has_header("cookie"), c.kept) << c.path;
    EXPECT_EQ(landed.has_header("authorization"), c.kept) << c.path;
    EXPECT_EQ(landed.header("x-other"), "y") << c.path;
  }

  // A detour through another origin: the cookie is left out there only.
  auto client = make_client();
  auto res = client.send({"GET", server.url("/away-and-back"), {{"Cookie", "sid=2"}}});
  ASSERT_TRUE(res) << res.error().message;
  const auto reqs = server.requests();
  ASSERT_GE(reqs.size(), 2u);
  // The server's last two requests are the departure and the return; the hop between them is in
  // the log of bounce. The cookie is back on the return, so it is decided hop by hop and not
  // dropped for good.
  EXPECT_EQ(reqs[reqs.size() - 2].target, "/away-and-back");
  EXPECT_EQ(reqs[reqs.size() - 2].header("cookie"), "sid=2");
  EXPECT_FALSE(bounce.requests().back().has_header("cookie"));
  EXPECT_EQ(reqs.back().target, "/landed");
  EXPECT_EQ(reqs.back().header("cookie"), "sid=2");
}

TEST(HttpClient, RedirectsChangeTheMethodLikeBrowsers) {
  TestHttpServer server([](const TestRequest& r) {
    // The status is part of the target: "/r307" gives 307 after the first two characters are cut
    // off.
    if (r.target.starts_with("/r")) return redirect(std::stoi(r.target.substr(2)), "/end");
    return ok(r.method + ":" + r.body);
  });
  // The answer is the method and body that reached "/end". 303 turns POST and PUT into GET without
  // a body but leaves HEAD; 301 and 302 are tried with POST, which becomes GET, and 302 with PUT,
  // which stays. 307 and 308 keep both method and body.
  struct Case {
    int status;
    std::string method, answer;
  } cases[] = {{301, "POST", "GET:"},    {302, "POST", "GET:"},      {303, "POST", "GET:"},
               {303, "PUT", "GET:"},     {307, "POST", "POST:data"}, {308, "PUT", "PUT:data"},
               {302, "PUT", "PUT:data"}, {303, "HEAD", ""}};
  for (const auto& c : cases) {
    auto client = make_client();
    auto res = client.send({c.method,
                            server.url("/r" + std::to_string(c.status)),
                            {{"Content-Type", "text/plain"}},
                            "data"});
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->body, c.answer) << c.status << " " << c.method;
    const auto end = server.requests().back();
    // Content-Type has to go when the body does: it may arrive only where the answer still ends
    // with "data".
    EXPECT_EQ(end.has_header("content-type"), c.answer.ends_with("data")) << c.status << c.method;
  }
}

TEST(HttpClient, FollowsAtMostTenRedirectsInARow) {
  TestHttpServer server([](const TestRequest& r) {
    // The number in the target counts the redirects still to come, so "/10" takes ten of them and
    // ends at "/0".
    const int left = std::stoi(r.target.substr(1));
    return left > 0 ? redirect(302, "/" + std::to_string(left - 1)) : ok("arrived");
  });
  auto client = make_client();
  auto ten = client.send({"GET", server.url("/10")});
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "arrived");

  const auto before = server.requests().size();
  auto eleven = client.send({"GET", server.url("/11")});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message, "Maximum (10) redirects followed");
  // The first request and ten followed redirects make 11, from "/11" down to "/1". The redirect
  // from "/1" to "/0" is the eleventh and is not followed.
  EXPECT_EQ(server.requests().size() - before, 11u);

  // A redirect to a scheme the client does not speak is handed back, not followed.
  TestHttpServer odd([](const TestRequest&) { return redirect(302, "quillmark://open/x"); });
  auto res = client.send({"GET", odd.url("/")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->body, "moved");
}

TEST(HttpClient, ACallerMayRefuseARedirectBeforeItIsFollowed) {
  TestHttpServer elsewhere([](const TestRequest&) { return ok("elsewhere"); });
  TestHttpServer server([&](const TestRequest& r) {
    return r.target == "/in" ? redirect(302, "/away") : redirect(307, elsewhere.url("/x"));
  });
  auto client = make_client();
  std::vector<std::string> seen;
  std::string body;
  HttpStreamHandlers handlers;
  handlers.on_redirect = [&](const std::string& to) {
    // The handler gets the resolved address, which is why comparing it with the server's own
    // prefix works even for the relative "/away".
    seen.push_back(to);
    return to.starts_with(server.url("/"));
  };
  handlers.on_data = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto res = client.stream({"GET", server.url("/in")}, handlers);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::cancelled);
  EXPECT_EQ(seen, (std::vector<std::string>{server.url("/away"), elsewhere.url("/x")}));
  EXPECT_EQ(body, "") << "no redirect body reaches the caller";
  EXPECT_EQ(elsewhere.requests().size(), 0u) << "the refused address is never asked";

  // Only the redirect handler is replaced. on_data still appends to body, which the first run left
  // empty, so the exact match also shows that no redirect body slipped in.
  handlers.on_redirect = [](const std::string&) { return true; };
  auto followed = client.stream({"GET", server.url("/in")}, handlers);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(body, "elsewhere");
}

TEST(HttpClient, ConnectTimeOutBoundsOnlyTheConnection) {
  FullListener full;
  auto client = make_client(300ms);
  HttpRequest req{"GET", "http://127.0.0.1:" + std::to_string(full.port()) + "/"};
  // Far above the client's 300 ms, so that the connect limit is what ends the request.
  req.timeout = 60s;
  auto res = client.send(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::timeout);
  // libcurl words a connect time-out either way, depending on where the wait ended.
  const std::string& why = res.error().message;
  EXPECT_TRUE(why.find("Failed to connect") != std::string::npos ||
              why.find("Connection timeout") != std::string::npos)
      << why;

  // A server that connects at once but answers after the connect time-out is waited for...
  TestHttpServer slow([](const TestRequest&) {
    TestResponse r = ok("late");
    // Longer than the 300 ms connect limit, and longer than the 100 ms a later request allows for
    // its whole exchange.
    r.delay = 800ms;
    return r;
  });
  HttpRequest patient{"GET", slow.url("/")};
  patient.timeout = 30s;
  auto late = client.send(patient);
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(late->body, "late");

  // ...and bound by the caller's own time-out.
  HttpRequest hasty{"GET", slow.url("/")};
  hasty.timeout = 100ms;
  auto timed_out = client.send(hasty);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpError::Kind::timeout);
}

TEST(HttpClient, ClientsDoNotShareConnections) {
  TestHttpServer server([](const TestRequest&) { return ok(); });
  auto first = make_client();
  ASSERT_TRUE(first.send({"GET", server.url("/1")}));
  ASSERT_TRUE(first.send({"GET", server.url("/2")}));
  auto second = make_client();
  ASSERT_TRUE(second.send({"GET", server.url("/3")}));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);  // one client keeps its connection
  EXPECT_NE(reqs[2].connection, reqs[0].connection);
  // Three requests over two connections: the first client used one twice, and the second client
  // opened its own.
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, ReportsConnectionErrorsAsText) {
  int port;
  {
    TestHttpServer gone([](const TestRequest&) { return ok(); });
    // The port is kept past the server's lifetime, so the address is well formed but its server is
    // gone. The error must then be of kind other, not a time-out.
    port = gone.port();
  }
  auto client = make_client();
  auto res = client.send({"GET", "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::other);
  // libcurl words a connect time-out either way, depending on where the wait ended.
  const std::string& why = res.error().message;
  EXPECT_TRUE(why.find("Failed to connect") != std::string::npos ||
              why.find("Connection timeout") != std::string::npos)
      << why;
  // libcurl can read local files through such addresses, so the client has to refuse the scheme
  // itself.
  auto bad = client.send({"GET", "file:///etc/passwd"});
  ASSERT_FALSE(bad);
}

TEST(HttpClient, TrustsTheStandInAuthorityInTestBuilds) {
  TestHttpServer server([](const TestRequest&) { return ok("secure"); }, true);
  for (const char* host : {"localhost", "127.0.0.1"}) {
    // A new client for each host, so that both names go through connection set-up from the start.
    auto client = make_client();
    auto res = client.send({"GET", server.url("/", host)});
    ASSERT_TRUE(res) << host << ": " << res.error().message;
    EXPECT_EQ(res->body, "secure");
  }
}

class Download : public ::testing::Test {
 protected:
  qm::testing::TempDir temp_;
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(Download, AppendsPartialAnswersAndRewritesFullOnes) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.target == "/missing") return TestResponse{404, {}, "not here"};
    // "hello " is six bytes long, so the missing part starts at offset 6. The answer carries bytes
    // 6 to 10 of 11, the five letters of "world".
    if (r.target == "/ranged" && r.header("range") == "bytes=6-")
      return TestResponse{206, {{"Content-Range", "bytes 6-10/11"}}, "world"};
    return ok("fresh");
  });
  auto client = make_client();
  const auto file = dir_ / "part";
  struct Case {
    std::string path;
    long status;
    std::string after;
  } cases[] = {{"/ranged", 206, "hello world"},
               {"/ignores-range", 200, "fresh"},
               {"/missing", 404, "hello "}};
  for (const auto& c : cases) {
    // Written anew for each case, since the one before may have changed the file.
    std::ofstream(file, std::ios::binary) << "hello ";
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    auto head = download_to_file(client, {"GET", server.url(c.path), {{"Range", "bytes=6-"}}}, file,
                                 [&](std::uint64_t got, std::optional<std::uint64_t> all) {
                                   last = got;
                                   total = all;
                                   return true;
                                 });
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(qm::testing::read_file(file), c.after) << c.path;
    if (c.status == 206) {
      // Progress counts this answer alone: 5 of 5, without the six bytes already on disk.
      EXPECT_EQ(last, 5u);
      EXPECT_EQ(total, 5u);
    }
  }
}

TEST_F(Download, StopsWhenTheCallerSaysSo) {
  TestHttpServer server([](const TestRequest&) { return ok(std::string(100000, 'x')); });
  auto client = make_client();
  std::uint64_t seen = 0;
  HttpStreamHandlers handlers;
  handlers.on_data = [&](std::string_view chunk) {
    seen += chunk.size();
    return false;
  };
  auto res = client.stream({"GET", server.url("/")}, handlers);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::cancelled);
  EXPECT_GT(seen, 0u);
  // The body is larger than the chunks libcurl hands over, so stopping at the first one leaves
  // most of it undelivered.
  EXPECT_LT(seen, 100000u);

  // The head handler is given by position, so it must remain the first member of
  // HttpStreamHandlers. It returns false for status 200, which cancels the transfer.
  auto refused = client.stream({"GET", server.url("/")},
                               {[](const HttpResponseHead& h) { return h.status != 200; }});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::cancelled);

  // A handler's exception reaches the caller once the transfer has ended; the client goes on.
  HttpStreamHandlers throwing;
  throwing.on_data = [](std::string_view) -> bool { throw std::runtime_error("handler"); };
  EXPECT_THROW((void)client.stream({"GET", server.url("/")}, throwing), std::runtime_error);
  EXPECT_TRUE(client.send({"GET", server.url("/")}));

  // The parent folder does not exist, so the file cannot be opened. Kind file sets this local
  // failure apart from network ones.
  auto no_folder = download_to_file(client, {"GET", server.url("/")}, dir_ / "none" / "file");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "No such file or directory");
  EXPECT_EQ(no_folder.error().kind, HttpError::Kind::file);
}

}  // namespace
}  // namespace qm::util
