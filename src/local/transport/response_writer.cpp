/*
 * Builds HTTP/1.1 answers and sends them, one to a connection: the head announces the close and
 * write_response ends the sending side. The JSON writers all pass through write_response, while
 * response_bytes returns the same head and body as one string without touching a connection.
 */
#include "local/transport/response_writer.h"
#include "util/json_text.h"

#include <nlohmann/json.hpp>

namespace qm::local {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    // Covers 200, but also any code not listed: a new error status needs its own case, or its
    // status line would read like "418 OK".
    default:
      return "OK";
  }
}

namespace {

// Takes only the body's size, so a large body need not be copied to build its head. The content
// type and extra headers go out unescaped, so they must hold no line breaks.
std::string response_head(int status, std::string_view content_type, const ExtraHeaders& extra,
                          std::size_t body_size) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out += reason_phrase(status);
  out += "\r\nContent-Type: ";
  out += content_type;
  out += "\r\nContent-Length: " + std::to_string(body_size) +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
  for (const auto& [name, value] : extra) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

}  // namespace

std::string response_bytes(int status, std::string_view content_type, const ExtraHeaders& extra,
                           std::string_view body) {
  std::string out = response_head(status, content_type, extra, body.size());
  out += body;
  return out;
}

std::optional<std::string> write_response(Connection& connection, int status,
                                          std::string_view content_type, const ExtraHeaders& extra,
                                          std::string_view body) {
  std::string head = response_head(status, content_type, extra, body.size());
  // A small answer goes in one segment; a large body is not copied.
  constexpr std::size_t kJoined = 64 * 1024;
  // A body of exactly 65536 bytes is still joined; one of 65537 goes out in a second write.
  // Clearing `body` after joining is what keeps it from being sent twice.
  if (body.size() <= kJoined) {
    head += body;
    body = {};
  }
  if (auto error = connection.write_all(head)) return error;
  if (!body.empty()) {
    if (auto error = connection.write_all(body)) return error;
  }
  // Reached only when everything was written; after a write error the caller gets the text and the
  // sending side is not finished here.
  connection.finish();
  return std::nullopt;
}

std::optional<std::string> write_json(Connection& connection, int status,
                                      const nlohmann::json& value) {
  return write_response(connection, status, "application/json", {}, util::json_text(value));
}

std::optional<std::string> write_json_error(Connection& connection, int status,
                                            std::string_view code) {
  return write_json(connection, status, nlohmann::json{{"error", code}});
}

}  // namespace qm::local
