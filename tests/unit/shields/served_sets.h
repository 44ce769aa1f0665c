#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "list_sets.h"
#include "shields/lists/blocklist_update.h"
#include "support/http_server.h"
#include "support/minisign_tool.h"
#include "util/base64.h"
#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::shields {

inline constexpr char kBase[] = "/desktop/files/blocklists";

using ListFiles = std::vector<std::pair<std::string, std::string>>;

// The manifest of a set of files, with their digests, in order.
inline std::string manifest_json(const std::string& version, const ListFiles& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, bytes] : files) {
    list.push_back({{"name", name}, {"sha256", util::hex_lower(util::sha256(bytes))}});
  }
  return nlohmann::json{{"version", version}, {"files", list}}.dump();
}

// List sets served over HTTPS by the test server, signed with a key made for the test, which
// update() trusts. Routes answer 404 with a short body unless set.
class ServedSets {
 public:
  ServedSets() : server_([this](const testing::TestRequest& r) { return answer(r); }, true) {}

  void route(const std::string& path, testing::TestResponse response) {
    std::lock_guard lock(mutex_);
    routes_[std::string(kBase) + path] = std::move(response);
  }
  // The manifest and its served signature (standard base64 of the signature file).
  void serve_manifest(const std::string& manifest, const std::string& signature_file) {
    route("/latest.json", {200, {}, manifest});
    route("/latest.json.sig", {200, {}, util::base64_encode(util::as_bytes(signature_file))});
  }
  // A set signed with the trusted key: its manifest, signature and files.
  void publish(const std::string& version, const ListFiles& files) {
    const std::string manifest = manifest_json(version, files);
    serve_manifest(manifest, sign(manifest));
    for (const auto& [name, bytes] : files) route("/" + version + "/" + name, {200, {}, bytes});
  }
  std::string sign(const std::string& bytes, const std::string& key = "trusted",
                   bool legacy = false) {
    return keys_.sign(key, bytes, legacy);
  }

  BlocklistUpdate update(const ShieldsFolders& folders) {
    BlocklistUpdate u{folders, {server_.url(kBase, "localhost"), keys_.public_key_file("trusted")}};
    u.limits.manifest_timeout = std::chrono::milliseconds(5000);
    u.limits.file_timeout = std::chrono::milliseconds(5000);
    return u;
  }
  std::size_t requests(const std::string& path) const {
    return server_.requests(std::string(kBase) + path).size();
  }

 private:
  testing::TestResponse answer(const testing::TestRequest& r) {
    std::lock_guard lock(mutex_);
    const auto it = routes_.find(r.path());
    if (it == routes_.end()) return {404, {}, "not found"};
    return it->second;
  }

  std::mutex mutex_;
  std::map<std::string, testing::TestResponse> routes_;
  testing::MinisignTool keys_;
  testing::TestHttpServer server_;
};

}  // namespace qm::shields
