/*
 * Converts a document by posting it to the engine as a one-file multipart form and handing back
 * the bytes of the answer. engine_convert picks a random boundary, convert_request lays out head
 * and body around it, and engine_http_request carries both. Failures come back as text in the
 * Result, and nothing is kept between calls.
 */
#include "local/files/engine_convert.h"

#include <chrono>

#include "local/proxy/engine_exchange.h"
#include "local/transport/local_urls.h"

namespace qm::local {

// Works byte by byte: the lead byte of "é" gives one "_" and its second byte nothing, so "Résumé
// 1.docx" becomes "R_sum__1.docx". Quotes and line breaks turn into "_" as well, so a name cannot
// end the quoted header value early.
std::string form_file_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((u & 0xC0) == 0x80) continue;  // the rest of a UTF-8 character already replaced
    const bool kept =
        (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.';
    out += kept ? c : '_';
  }
  return out;
}

ConvertRequest convert_request(std::uint16_t engine_port, std::string_view content,
                               std::string_view name, std::string_view format,
                               std::string_view boundary) {
  ConvertRequest r;
  r.body.reserve(content.size() + 256);
  r.body.append("--").append(boundary).append("\r\n");
  r.body.append("Content-Disposition: form-data; name=\"data\"; filename=\"")
      .append(form_file_name(name))
      .append("\"\r\n");
  r.body.append("Content-Type: application/octet-stream\r\n\r\n");
  r.body.append(content);
  r.body.append("\r\n--").append(boundary).append("--\r\n");
  r.head.append("POST /docs/cool/convert-to/").append(format).append(" HTTP/1.1\r\n");
  r.head.append("Host: 127.0.0.1:").append(std::to_string(engine_port)).append("\r\n");
  r.head.append("Content-Type: multipart/form-data; boundary=").append(boundary).append("\r\n");
  // Needs the finished body, which is why the body is built before the head.
  r.head.append("Content-Length: ").append(std::to_string(r.body.size())).append("\r\n");
  // engine_http_request reads until the engine closes, so the request has to ask for that.
  r.head.append("Connection: close\r\n\r\n");
  return r;
}

util::Result<std::string> engine_convert(std::uint16_t engine_port, std::string_view content,
                                         std::string_view name, std::string_view format) {
  const auto random = random_hex(12);
  if (!random) return util::fail("no random bytes");
  const ConvertRequest request =
      convert_request(engine_port, content, name, format, "----qm" + *random);
  auto answer =
      engine_http_request(engine_port, request.head, request.body, std::chrono::seconds(180));
  if (!answer) return util::fail(answer.error());
  auto& got = *answer;
  // An empty 200 answer fails too, with the text "convert status 200".
  if (got.status != 200 || got.body.empty())
    return util::fail("convert status " + std::to_string(got.status));
  if (format == "pdf" && !got.body.starts_with("%PDF")) return util::fail("not a pdf");
  return std::move(got.body);
}

}  // namespace qm::local
