#include "shields/content_blocking/compiled_rules.h"
#include "util/json_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace qm::shields {

namespace {

using nlohmann::json;

constexpr const char* kGroups[] = {"network", "cosmetic", "annoyances"};
constexpr std::string_view kPrefix = "qm-";
constexpr std::string_view kCommonPrefix = "qm-common-";

std::string encode_version(std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : v) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "<part>of<parts>" after `prefix`, both decimal, part < parts.
std::optional<std::pair<std::size_t, std::size_t>> part_of(std::string_view id,
                                                           std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  id.remove_prefix(prefix.size());
  const auto of = id.find("of");
  if (of == std::string_view::npos || of == 0) return std::nullopt;
  std::size_t part = 0, parts = 0;
  const char* b = id.data();
  auto r1 = std::from_chars(b, b + of, part);
  auto r2 = std::from_chars(b + of + 2, b + id.size(), parts);
  if (r1.ec != std::errc() || r1.ptr != b + of || r2.ec != std::errc() || r2.ptr != b + id.size() ||
      part >= parts)
    return std::nullopt;
  return std::pair{part, parts};
}

const std::string& group_text(const ContentRules& rules, std::size_t g) {
  return g == 0 ? rules.network : g == 1 ? rules.cosmetic : rules.annoyances;
}

FilterList& group_lists(CompiledRules& out, std::size_t g) {
  return g == 0 ? out.network : g == 1 ? out.cosmetic : out.annoyances;
}

// What a job does: compile what the store lacks and clean up after; only load what it keeps;
// or compile the common rules, which nothing takes from the store again.
enum class Mode { prepare, load_only, ahead };

// One prepare: the three groups in flight, then the clean-up.
class Job : public std::enable_shared_from_this<Job> {
 public:
  Job(std::shared_ptr<platform::ContentFilterStore> store, std::string program, std::size_t limit,
      const Background& background, ContentRules rules, std::function<void(CompiledRules)> done,
      Mode mode = Mode::prepare)
      : store_(std::move(store)),
        program_(std::move(program)),
        limit_(limit),
        background_(background),
        rules_(std::make_shared<const ContentRules>(std::move(rules))),
        done_(std::move(done)),
        mode_(mode) {
    out_.version = rules_->version;
  }

  void start() {
    auto self = shared_from_this();
    store_->identifiers([self](std::vector<std::string> ids) {
      self->existing_ = std::move(ids);
      for (std::size_t g = 0; g < 3; ++g) self->group(g);
    });
  }

 private:
  bool cached() const {
    return mode_ != Mode::ahead && !rules_->version.empty() && !program_.empty();
  }

  std::string prefix(std::size_t g) const {
    // The next prepare removes these: the whole set stands in for them from then on.
    if (mode_ == Mode::ahead) return std::string(kCommonPrefix) + kGroups[g] + "-";
    if (!cached()) return std::string(kPrefix) + "uncached-" + kGroups[g] + "-";
    const std::string full = cached_filter_id(kGroups[g], rules_->version, program_, 0, 1);
    return full.substr(0, full.size() - std::string_view("0of1").size());
  }

  void group(std::size_t g) {
    // The common rules have no hiding: no empty lists for those groups.
    if (mode_ == Mode::ahead && group_text(*rules_, g) == "[]") return group_done();
    if (!cached()) return compile(g);
    const std::string p = prefix(g);
    std::optional<std::size_t> parts;
    std::set<std::size_t> seen;
    for (const std::string& id : existing_) {
      const auto at = part_of(id, p);
      if (!at) continue;
      if (parts && *parts != at->second) return compile(g);  // two splits: trust neither
      parts = at->second;
      seen.insert(at->first);
    }
    if (!parts || seen.size() != *parts) return compile(g);
    run_parts(g, *parts);
  }

  // The split runs on the work side holding only the rules and its result, so that the job
  // (and its store) is let go on the UI thread alone.
  void compile(std::size_t g) {
    if (mode_ == Mode::load_only) return group_done();  // nothing stored: the group goes without
    auto texts = std::make_shared<std::vector<std::string>>();
    auto work = [rules = rules_, limit = limit_, texts, g] {
      *texts = split_group_text(group_text(*rules, g), limit);
    };
    auto then = [self = shared_from_this(), texts, g] {
      if (texts->empty()) return self->group_done();
      self->compile_from(g, 0, texts, std::make_shared<FilterList>(texts->size()));
    };
    if (!background_) {
      work();
      return then();
    }
    background_(std::move(work), std::move(then));
  }

  std::string id_of(std::size_t g, std::size_t i, std::size_t n) const {
    return prefix(g) + std::to_string(i) + "of" + std::to_string(n);
  }

  // Compiles part i of group g's texts, and the next part once it is in: one compile per group at
  // a time bounds the memory and processor time the compiles take from the pages.
  void compile_from(std::size_t g, std::size_t i, std::shared_ptr<std::vector<std::string>> texts,
                    std::shared_ptr<FilterList> lists) {
    const std::size_t n = texts->size();
    const std::string text = std::move((*texts)[i]);
    store_->compile(id_of(g, i, n), text,
                    [self = shared_from_this(), g, i, n, texts,
                     lists](util::Result<std::shared_ptr<platform::ContentFilter>> r) {
                      // The store refuses the rules: the group goes without.
                      if (!r || !*r) return self->group_done();
                      (*lists)[i] = *r;
                      if (i + 1 < n) return self->compile_from(g, i + 1, texts, lists);
                      for (std::size_t k = 0; k < n; ++k)
                        self->in_use_.insert(self->id_of(g, k, n));
                      group_lists(self->out_, g) = std::move(*lists);
                      self->group_done();
                    });
  }

  // Loads the n parts of group g; a load that fails sends the group to compile.
  void run_parts(std::size_t g, std::size_t n) {
    struct Parts {
      FilterList lists;
      std::size_t left;
      bool failed = false;
    };
    auto parts = std::make_shared<Parts>(Parts{FilterList(n), n});
    auto self = shared_from_this();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string id = id_of(g, i, n);
      auto landed = [self, parts, g, n,
                     i](util::Result<std::shared_ptr<platform::ContentFilter>> r) {
        if (r && *r) {
          parts->lists[i] = *r;
        } else {
          parts->failed = true;
        }
        if (--parts->left > 0) return;
        if (parts->failed) return self->compile(g);
        for (std::size_t k = 0; k < n; ++k) self->in_use_.insert(self->id_of(g, k, n));
        group_lists(self->out_, g) = std::move(parts->lists);
        self->group_done();
      };
      store_->load(id, std::move(landed));
    }
  }

  void group_done() {
    if (++groups_done_ < 3) return;
    if (mode_ == Mode::prepare) {
      for (const std::string& id : existing_) {
        if (id.starts_with(kPrefix) && !in_use_.count(id)) store_->remove(id, [](bool) {});
      }
      // The common lists may have been compiled while this one ran.
      store_->identifiers([store = store_](std::vector<std::string> ids) {
        for (const std::string& id : ids) {
          if (id.starts_with(kCommonPrefix)) store->remove(id, [](bool) {});
        }
      });
    }
    auto done = std::move(done_);
    done(std::move(out_));
  }

  std::shared_ptr<platform::ContentFilterStore> store_;
  std::string program_;
  std::size_t limit_;
  Background background_;
  std::shared_ptr<const ContentRules> rules_;
  std::function<void(CompiledRules)> done_;
  CompiledRules out_;
  std::vector<std::string> existing_;
  std::set<std::string> in_use_;
  Mode mode_;
  int groups_done_ = 0;
};

}  // namespace

FilterList filters_for(const CompiledRules& rules, RuleGroups groups) {
  FilterList out;
  auto add = [&out](const FilterList& l) { out.insert(out.end(), l.begin(), l.end()); };
  if (groups.network) add(rules.network);
  if (groups.cosmetic) add(rules.cosmetic);
  if (groups.annoyances) add(rules.annoyances);
  return out;
}

std::vector<std::string> split_group_text(const std::string& group_json, std::size_t limit) {
  const json parsed = json::parse(group_json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<filters::ContentRule> rules;
  rules.reserve(parsed.size());
  std::size_t run = 0;       // the exceptions since the last other rule
  std::size_t standing = 0;  // the exceptions that are not in place
  for (const json& rule : parsed) {
    if (!rule.is_object()) return {};
    const auto action = rule.find("action");
    if (action == rule.end() || !action->is_object()) return {};
    const auto type = action->find("type");
    if (type == action->end() || !type->is_string()) return {};
    filters::ContentRule r;
    r.action_type = type->get<std::string>();
    r.json = util::json_text(rule);
    if (r.json == filters::kTopDocumentPass) {
      r.in_place = true;
    } else if (r.action_type == "ignore-previous-rules") {
      ++run;
      ++standing;
    } else if (r.action_type == "css-display-none") {
      // Hiding after exceptions: they stood in place among the hiding rules.
      for (std::size_t k = rules.size() - run; k < rules.size(); ++k) rules[k].in_place = true;
      standing -= run;
      run = 0;
    } else {
      r.important = standing > 0;
      run = 0;
    }
    rules.push_back(std::move(r));
  }
  return filters::split_rule_lists(rules, limit);
}

std::string cached_filter_id(std::string_view group, std::string_view set_version,
                             std::string_view program_version, std::size_t part,
                             std::size_t parts) {
  return std::string(kPrefix) + std::string(group) + "-" + encode_version(set_version) + "-" +
         encode_version(program_version) + "-" + std::to_string(part) + "of" +
         std::to_string(parts);
}

Background on_worker(util::WorkerPool& pool, platform::EventLoop& loop) {
  return [&pool, &loop](std::function<void()> work, std::function<void()> then) {
    pool.spawn_blocking([work = std::move(work), then = std::move(then), &loop]() mutable {
      try {
        work();
      } catch (...) {
        // Nothing split: `then` finds no lists and the group goes without.
      }
      loop.post(std::move(then));
    });
  };
}

ContentFilterCache::ContentFilterCache(std::shared_ptr<platform::ContentFilterStore> store,
                                       std::string program_version, std::size_t limit,
                                       Background background)
    : store_(std::move(store)),
      program_version_(std::move(program_version)),
      limit_(limit),
      background_(std::move(background)) {}

void ContentFilterCache::prepare(ContentRules rules, std::function<void(CompiledRules)> done) {
  std::make_shared<Job>(store_, program_version_, limit_, background_, std::move(rules),
                        std::move(done))
      ->start();
}

void ContentFilterCache::load_stored(std::string set_version,
                                     std::function<void(CompiledRules)> done) {
  ContentRules rules;
  rules.version = std::move(set_version);
  std::make_shared<Job>(store_, program_version_, limit_, background_, std::move(rules),
                        std::move(done), Mode::load_only)
      ->start();
}

void ContentFilterCache::prepare_ahead(ContentRules rules,
                                       std::function<void(CompiledRules)> done) {
  std::make_shared<Job>(store_, program_version_, limit_, background_, std::move(rules),
                        std::move(done), Mode::ahead)
      ->start();
}

void ContentFilterCache::discard(const CompiledRules& rules) {
  for (const auto& list : filters_for(rules, {true, true, true})) {
    if (list) store_->remove(list->id(), [](bool) {});
  }
}

}  // namespace qm::shields
