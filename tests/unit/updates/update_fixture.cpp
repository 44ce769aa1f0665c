/*
 * Builds a manifest in the per-platform form and stores it with its package under one lock, so the
 * server's thread cannot answer with one update's manifest and another's package between them.
 */
#include "update_fixture.h"

#include <nlohmann/json.hpp>

namespace qm::shell {

void Updates::serve_signed(const std::string& version, const std::string& package,
                           const std::string& signature) {
  std::lock_guard lock(mu_);
  const nlohmann::json manifest = {
      {"version", version},
      {"notes", "n"},
      {"platforms",
       {{"linux-x86_64", {{"url", server_.url("/pkg", "localhost")}, {"signature", signature}}}}}};
  service_.manifest = {200, {{"Content-Type", "application/json"}}, manifest.dump()};
  service_.package = {200, {}, package};
}

}  // namespace qm::shell
