/*
 * Takes the offline-state calls a test provokes, notes their arguments as text under one mutex,
 * and answers from fields the test sets beforehand. Because calls may come from other threads, a
 * test reading the records while such threads run should hold `mu` too.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "offline/api/offline_doc_answers.h"

namespace qm::testing {

// The offline state's answers as a record of what was asked, answering from its fields.
class FakeDocAnswers final : public offline::OfflineDocAnswers {
 public:
  util::Status cache_cloud_copy(const std::string& file_id, const std::string& name,
                                const std::string& version,
                                std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mu);
    // Noted before the error is looked at, so refused copies are listed too. Three bytes of "f1",
    // "a.txt", "v2" give "f1 a.txt v2 3".
    cached.push_back(file_id + " " + name + " " + version + " " + std::to_string(bytes.size()));
    if (cache_error) return util::fail(*cache_error);
    return {};
  }
  void offline_sync_due_now() override {
    std::lock_guard lock(mu);
    ++due_now;
  }
  bool share_session_cookie(const std::string& label) override {
    std::lock_guard lock(mu);
    shared.push_back(label);
    return main_signed_in;
  }
  util::Result<std::string> queue_ai_request(const std::string& doc_name,
                                             const std::string& body_json) override {
    std::lock_guard lock(mu);
    queued.push_back(doc_name + " " + body_json);
    if (queue_error) return util::fail(*queue_error);
    // The number counts refused requests as well: one refusal followed by one success yields
    // "id-2".
    return std::string("id-") + std::to_string(queued.size());
  }
  std::string ai_queued_items(const std::string& doc_name,
                              const std::optional<std::string>& take) override {
    std::lock_guard lock(mu);
    // "-" stands for a call that takes nothing.
    listed.push_back(doc_name + " " + take.value_or("-"));
    return items;
  }

  std::mutex mu;
  std::optional<std::string> cache_error;
  std::optional<std::string> queue_error;
  bool main_signed_in = false;
  std::string items = "[]";
  int due_now = 0;
  std::vector<std::string> cached, shared, queued, listed;
};

}  // namespace qm::testing
