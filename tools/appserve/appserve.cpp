// The app origin's handler served over HTTP on 127.0.0.1, for page tests in a headless browser.
//
//   qm_appserve [--port N] [--table builtin|fixture]
//
// Prints "listening on PORT" once it accepts connections, then answers every request with
// serve_app_page, one connection at a time, until it is stopped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/app_context.h"
#include "config/origin.h"
#include "services/app_pages/app_page_server.h"

namespace qm::config {
// Declared by hand, and main refers to it whichever table is chosen, so a definition must always
// be linked in.
AssetTable fixture_assets();
}

namespace {

// Owns one descriptor and closes it on scope exit. Copying is disabled because two owners would
// close the same number twice. A negative value is kept but never closed, so the result of a
// failed call can be wrapped directly.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 405:
      return "Method Not Allowed";
    default:
      return "Internal Server Error";
  }
}

bool send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may accept only part of the data, so each round continues at the first unsent byte.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void answer(int fd, const qm::services::AppResponse& r, bool head) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
  // The length is that of the full body even for HEAD, which in HTTP describes what GET would
  // return.
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (!head) out += r.body;
  send_all(fd, out);
}

void serve(int fd, const qm::config::AssetTable& assets, const std::string& csp) {
  std::string request;
  char buf[4096];
  // The header block can arrive in pieces, so reading goes on until the blank line or the size
  // cap. A peer that closes before that gets no answer.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  const auto line_end = request.find("\r\n");
  const std::string line = request.substr(0, line_end);
  const auto sp1 = line.find(' ');
  // The check matters because npos + 1 wraps to 0 and would restart the search. For "GET /a
  // HTTP/1.1", sp1 is 3 and sp2 is 6, so the target is the two characters from index 4, "/a".
  const auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  qm::services::AppResponse r;
  if (sp2 == std::string::npos) {
    r.status = 400;
    answer(fd, r, false);
    return;
  }
  const std::string method = line.substr(0, sp1);
  if (method != "GET" && method != "HEAD") {
    r.status = 405;
    answer(fd, r, false);
    return;
  }
  answer(fd, qm::services::serve_app_page(assets, csp, line.substr(sp1 + 1, sp2 - sp1 - 1)),
         method == "HEAD");
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string table = "builtin";
  // Options are read in pairs. Unknown pairs are skipped, and so is a last option without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--port") {
      port = std::atoi(argv[i + 1]);
    } else if (opt == "--table") {
      table = argv[i + 1];
    }
  }
  if (table != "builtin" && table != "fixture") {
    std::cerr << "qm_appserve: unknown table " << table << "\n";
    return 2;
  }
  const qm::config::AssetTable assets =
      table == "fixture" ? qm::config::fixture_assets() : qm::config::builtin_assets();
  const std::string csp = qm::config::app_csp(qm::config::service_origin());

  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return 1;
  // SO_REUSEADDR lets a restarted server bind the same port while old connections linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 64) != 0) {
    std::perror("qm_appserve");
    return 1;
  }
  // With port 0 the kernel picks a free port, which is read back here. The line is printed after
  // listen so that a reader can connect at once, and endl flushes it through a pipe.
  socklen_t len = sizeof addr;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  std::cout << "listening on " << ntohs(addr.sin_port) << std::endl;
  for (;;) {
    // The wrapper closes the connection at the end of each round. Further clients wait in the
    // listen backlog meanwhile.
    Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() >= 0) serve(conn.get(), assets, csp);
  }
}
