/*
 * Answers the files API for one document window: it registers uploaded documents and then
 * describes, downloads, converts, opens or removes them. LocalFilesRoutes::serve splits the path,
 * looks the file up in the registry and passes a snapshot of it to the matching step. Conversion
 * and opening first need the engine's port, and opening also needs the editor path from discovery.
 * Each outcome is written to the connection as a response, errors included.
 */
#include "local/files/local_files_api.h"

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "local/files/engine_convert.h"
#include "local/files/office_file.h"
#include "local/transport/local_urls.h"
#include "local/transport/request_reader.h"
#include "local/transport/response_writer.h"
#include "util/crypto.h"
#include "util/encoding.h"
#include "util/text.h"

namespace qm::local {
namespace {

// The values `to` may have in a conversion request, matched exactly and in lower case. The chosen
// one goes into the engine's request path as it stands, so an entry must be fit for a URL path.
constexpr std::array<std::string_view, 8> kFormats = {"docx", "xlsx", "pptx", "pdf",
                                                      "odt",  "ods",  "odp",  "txt"};

// Splits at every "/" and keeps empty parts: "ab/download" gives "ab" and "download", "ab/" gives
// "ab" and "". Even an empty text gives one part, so segments[0] exists. The parts are views into
// `rest` and must not outlive it.
std::vector<std::string_view> segments_of(std::string_view rest) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t slash = rest.find('/');
    out.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    rest.remove_prefix(slash + 1);
  }
}

// The fallback stands in only for a missing parameter; one that is present but empty comes back
// empty.
std::string query_or(const LocalRequest& request, const std::string& name, std::string fallback) {
  const auto it = request.query.find(name);
  return it == request.query.end() ? std::move(fallback) : it->second;
}

void no_random(Connection& connection) {
  write_json_error(connection, 500, "no_random_bytes");
}

}  // namespace

// The source is encoded as a whole because it is itself a URL inside a query value; its ":" and
// "/" must not be read as part of the outer address.
std::string editor_action_url(std::string_view editor_path, std::string_view id) {
  // The WOPI source handed to the engine names its fixed port.
  std::string source = "http://" + std::string(kEngineWopiHost) + "/wopi/files/";
  source += id;
  return std::string(editor_path) + "?WOPISrc=" + util::percent_encode(source) + "&lang=en";
}

void LocalFilesRoutes::serve(Connection& connection, const LocalRequest& request,
                             std::string_view handle, std::string_view rest, BodyBudget& bodies) {
  const auto segments = segments_of(rest);
  // Checked before the lookup, since "local-link" stands where the other routes have a file id.
  if (request.method == "PUT" && segments.size() == 1 && segments[0] == "local-link") {
    register_file(connection, request, handle, bodies);
    return;
  }
  const std::string id(segments[0]);
  auto file = files_.find(id);
  // A file of another window gets the same answer as an unknown id, so a window learns nothing
  // about files it did not register.
  if (!file || file->handle != handle) {
    write_json_error(connection, 404, "not_found");
    return;
  }
  const std::string_view method = request.method;
  // Stays empty unless there are exactly two parts. The branches below test the count as well, so
  // "ab/" or a longer path ends in the 404, as does a known path with the wrong method.
  const std::string_view action = segments.size() == 2 ? segments[1] : std::string_view();
  if (segments.size() == 1 && method == "GET") {
    write_json(connection, 200,
               {{"id", id},
                {"name", file->name},
                {"ext", file->ext},
                {"version", file->version},
                {"size", file->content->size()}});
  } else if (segments.size() == 2 && method == "GET" && action == "download") {
    write_response(connection, 200, "application/octet-stream",
                   {{"x-wopi-itemversion", std::to_string(file->version)}}, *file->content);
  } else if (segments.size() == 2 && method == "POST" && action == "convert") {
    convert(connection, request, *file);
  } else if (segments.size() == 2 && method == "POST" && action == "open") {
    open(connection, id, *file);
  } else if (segments.size() == 1 && method == "DELETE") {
    files_.remove(id);
    write_response(connection, 204, "text/plain", {}, {});
  } else {
    write_json_error(connection, 404, "not_found");
  }
}

// Checks run in the order size, file signature, checksum, random bytes, and the file is added
// last, so a refused upload leaves no entry behind.
void LocalFilesRoutes::register_file(Connection& connection, const LocalRequest& request,
                                     std::string_view handle, BodyBudget& bodies) {
  RequestBody body = read_request_body(connection, request, bodies);
  // Exactly 52428800 bytes still pass; one more is refused.
  if (body.error || body.bytes.size() > kMaxFileBytes) {
    write_json_error(connection, 413, "too_large");
    return;
  }
  // An empty body skips the signature check and is registered as a document of size 0.
  if (!body.bytes.empty() && !is_office_file(body.bytes)) {
    write_json_error(connection, 400, "not_an_office_file");
    return;
  }
  if (const auto it = request.query.find("sha256"); it != request.query.end()) {
    const std::string digest = util::hex_lower(util::sha256(body.bytes));
    // The computed digest is lower case; ignoring case lets a caller send upper-case hexadecimal
    // digits.
    if (!util::ascii_iequals(it->second, digest)) {
      write_json_error(connection, 400, "checksum_mismatch");
      return;
    }
  }
  const auto id = random_hex(16);
  const auto token = random_hex(32);
  if (!id || !token) return no_random(connection);
  WopiFile file;
  file.handle = std::string(handle);
  file.token = *token;
  file.name = query_or(request, "name", "Document.docx");
  file.ext = office_ext(file.name);
  // Moves the bytes out of the body, so this has to follow the checks that read them.
  file.content = std::make_shared<const std::string>(std::move(body.bytes));
  file.version = 1;
  // Taken from the registry's own clock, the one later saves use, so the stamps stay comparable.
  file.modified_ms = files_.now();
  files_.add(*id, std::move(file));
  write_json(connection, 200, {{"id", *id}, {"version", 1}});
}

// Works on the snapshot from `serve`: a save made during the conversion changes neither the bytes
// sent nor the version reported.
void LocalFilesRoutes::convert(Connection& connection, const LocalRequest& request,
                               const WopiFile& file) {
  const std::string format = query_or(request, "to", "");
  bool known = false;
  for (std::string_view f : kFormats) known = known || f == format;
  if (!known) {
    write_json_error(connection, 400, "bad_format");
    return;
  }
  // Newer formats are ZIP containers, and encrypting one wraps it in OLE2. So OLE2 bytes named
  // "report.docx" count as password protected, while "report.doc" goes on to the engine.
  if (is_ole2_file(*file.content) && file.ext != "doc" && file.ext != "xls" && file.ext != "ppt") {
    write_json_error(connection, 409, "password_protected");
    return;
  }
  const auto port = engine_.wait_engine_ready();
  if (!port) {
    write_json_error(connection, 503, "office_unavailable");
    return;
  }
  // The error text of engine_convert is dropped here; the caller sees just "convert_failed".
  const auto converted = engine_convert(*port, *file.content, file.name, format);
  if (!converted) {
    write_json_error(connection, 502, "convert_failed");
    return;
  }
  write_response(connection, 200, "application/octet-stream",
                 {{"x-wopi-itemversion", std::to_string(file.version)}}, *converted);
}

// Gives the window what it needs to load the editor: the address, the file's token and its
// metadata. Both failures are 503 "office_unavailable", but only a missing engine port adds a
// message.
void LocalFilesRoutes::open(Connection& connection, const std::string& id, const WopiFile& file) {
  const auto port = engine_.wait_engine_ready();
  if (!port) {
    write_json(connection, 503, {{"error", "office_unavailable"}, {"message", port.error()}});
    return;
  }
  const auto path = discovery_.editor_path(*port);
  if (!path) {
    write_json_error(connection, 503, "office_unavailable");
    return;
  }
  write_json(
      connection, 200,
      {{"action_url", editor_action_url(*path, id)},
       {"access_token", file.token},
       {"access_token_ttl", 0},
       {"can_write", true},
       {"file", {{"id", id}, {"name", file.name}, {"ext", file.ext}, {"version", file.version}}}});
}

}  // namespace qm::local
