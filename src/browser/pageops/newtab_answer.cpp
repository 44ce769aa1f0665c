/*
 * Builds the new-tab answer from the settings and two optional service bodies. Each body is parsed
 * without throwing, then reduced to the parts the page uses, so a bad body costs only its own
 * member of the answer.
 */
#include "browser/pageops/newtab_answer.h"

#include <nlohmann/json.hpp>

#include "browser/storage/record_json.h"
#include "util/json_text.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::optional<Json> parse(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  // The false turns exceptions off; a syntax error gives a discarded value instead.
  Json j = Json::parse(*body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

OrderedJson hero_of(const std::optional<Json>& hero, const std::string& origin) {
  // No body or broken JSON makes the whole hero null, while valid JSON that is no object gives a
  // hero whose members are all null.
  if (!hero) return nullptr;
  OrderedJson out;
  auto member = [&](const char* key) -> Json {
    if (!hero->is_object()) return nullptr;
    auto it = hero->find(key);
    return it == hero->end() ? Json(nullptr) : *it;
  };
  const Json src = member("src");
  const bool local_path = src.is_string() && src.get_ref<const std::string&>().starts_with("/") &&
                          !src.get_ref<const std::string&>().starts_with("//");
  out["src"] = local_path ? OrderedJson(origin + src.get<std::string>()) : OrderedJson(nullptr);
  for (const char* key : {"title", "artist", "license", "page"}) out[key] = member(key);
  return out;
}

OrderedJson today_of(const std::optional<Json>& today) {
  if (!today || !today->is_object()) return nullptr;
  auto picks = today->find("picks");
  // Only the first pick is used, passed on whatever its type.
  if (picks == today->end() || !picks->is_array() || picks->empty()) return nullptr;
  return OrderedJson(picks->front());
}

}  // namespace

std::string newtab_answer(bool is_private, const Settings& settings,
                          const std::string& service_origin, const NewtabBodies& bodies) {
  OrderedJson answer;
  answer["private"] = is_private;
  answer["settings"] = settings_json(settings);
  answer["hero"] = hero_of(parse(bodies.hero), service_origin);
  answer["today"] = today_of(parse(bodies.today));
  return util::json_text(answer);
}

}  // namespace qm::browser
