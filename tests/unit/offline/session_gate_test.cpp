/*
 * Checks when the gate lets an opener go ahead and when it leads to sign-in instead. A test sets
 * the offline state, calls an opener, and reads the outcome as text from the recorder. If the
 * state alone settles the question, the outcome is there at once; otherwise the gate runs a pass,
 * and its verdict comes as a task that waits in the fake links until the test runs it with
 * run_posted. Some tests publish the state late or not at all, to cover the gate's wait for it.
 */
#include "offline/gate/session_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "offline/gate/gated_openers.h"
#include "support/offline_fixture.h"
#include "support/run_until.h"
#include "util/worker_pool.h"

namespace qm::offline {
namespace {

using namespace std::chrono_literals;
using testing::OfflineFixture;

// A pass that sets what the service would answer; UI tasks kept until the test runs them.
class FakeGateLinks final : public GateLinks {
 public:
  explicit FakeGateLinks(OfflineFixture& f) : f_(f) {}
  // Counts the pass even when it learns nothing. Without an answer or a published state, signed_in
  // stays as it was, so an unreachable service neither signs the user in nor out.
  void sync_now() override {
    ++passes;
    if (auto offline = f_.slot.get(); offline && answer) offline->lock()->signed_in = *answer;
  }
  // Only stores the task. The mutex is needed because the gate may post from a pool worker while
  // the test thread polls the list.
  void post_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  // Waits for `n` posted tasks and runs them, as the UI thread would.
  bool run_posted(std::size_t n, std::chrono::milliseconds wait = 20s) {
    std::vector<std::function<void()>> ready;
    // Once n tasks are there the whole list is taken, including extra ones; until then nothing is
    // removed, so a wait that times out leaves the tasks for a later call. Asking for 0 with
    // nothing posted waits out the full time and returns false.
    const auto arrived = [&] {
      std::lock_guard lock(mutex_);
      if (posted_.size() >= n) ready.swap(posted_);
      return !ready.empty();
    };
    if (!qm::testing::run_until(arrived, wait)) return false;
    // The tasks run after the lock is released, so one of them may post another without a
    // deadlock.
    for (auto& t : ready) t();
    return true;
  }
  std::optional<bool> answer;  // what the pass learns; none: the service is unreachable
  std::atomic<int> passes{0};

 private:
  OfflineFixture& f_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

// Turns each call into one line of text: the action's own word if it was allowed, a "signin" form
// if not, followed by the argument where there is one. Of a list of paths only the first is
// recorded, and an empty list throws.
class RecordingHalves final : public GatedDocumentActions, public GatedBrowserActions {
 public:
  void open_local_file_main(bool allowed, const std::vector<std::string>& paths) override {
    calls.push_back(std::string(allowed ? "open " : "signin ") + paths.at(0));
  }
  void new_document_main(bool allowed, const std::string& ext) override {
    calls.push_back(std::string(allowed ? "new " : "signin ") + ext);
  }
  // Has no allowed flag because it comes before the verdict. Opening a local file is the one
  // action here that announces its wait.
  void open_local_file_waiting(const std::vector<std::string>& paths) override {
    calls.push_back("waiting " + paths.at(0));
  }
  void open_browser_window_main(bool allowed, bool, const std::optional<std::string>&) override {
    calls.push_back(allowed ? "window" : "signin window");
  }
  void open_url_in_browser_main(bool allowed, const std::string& url) override {
    calls.push_back(std::string(allowed ? "url " : "signin ") + url);
  }
  void open_file_in_browser_main(bool allowed, const std::string& path) override {
    calls.push_back(std::string(allowed ? "file " : "signin ") + path);
  }
  void show_browser_main(bool allowed) override { calls.push_back(allowed ? "show" : "signin"); }
  std::vector<std::string> calls;
};

// The order of the members matters: the gate is built from the slot, the links and the pool, and
// the openers from the gate, so each must be declared after what it uses. Destruction runs the
// other way, which ends the openers and the gate while the recorder, links and pool still exist.
struct GateFixture {
  explicit GateFixture(std::chrono::milliseconds state_wait = 10s)
      : links(f), gate(f.slot, links, pool, state_wait), openers(gate) {
    openers.set_document_actions(&halves);
    openers.set_browser_actions(&halves);
  }
  OfflineFixture f;
  FakeGateLinks links;
  RecordingHalves halves;
  util::WorkerPool pool;
  SessionGate gate;
  GatedOpeners openers;
};

TEST(SessionGate, VerdictTable) {
  // Both lists hold everything recorded so far, so "after" repeats the lines of "at_once". Rows
  // with 0 passes are settled by the state alone; in the others the pass decides, and one that
  // learns nothing ends in sign-in.
  struct Row {
    const char* name;
    std::optional<bool> signed_in;
    std::optional<std::int64_t> grace_from_now_ms;
    std::optional<bool> pass_learns;
    std::vector<std::string> at_once;  // before any pass
    std::vector<std::string> after;    // once the pass answered
    int passes;
  } rows[] = {
      {"signed in, service unreachable",
       true,
       std::nullopt,
       std::nullopt,
       {"open /a.docx"},
       {"open /a.docx"},
       0},
      {"unknown, grace a minute ahead",
       std::nullopt,
       60'000,
       std::nullopt,
       {"open /a.docx"},
       {"open /a.docx"},
       0},
      {"unknown, grace a minute past",
       std::nullopt,
       -60'000,
       std::nullopt,
       {"waiting /a.docx"},
       {"waiting /a.docx", "signin /a.docx"},
       1},
      {"signed out, the service says 401",
       false,
       std::nullopt,
       false,
       {"waiting /a.docx"},
       {"waiting /a.docx", "signin /a.docx"},
       1},
      {"signed out, the pass finds a session",
       false,
       std::nullopt,
       true,
       {"waiting /a.docx"},
       {"waiting /a.docx", "open /a.docx"},
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GateFixture g;
    auto offline = g.f.start();
    {
      auto fields = offline->lock();
      fields->signed_in = r.signed_in;
      // The offset can be negative, so the sum is made in signed numbers before it is stored: with
      // the clock at 1'000'000, a minute past gives 940'000. Without an offset the field keeps
      // what the start left in it.
      if (r.grace_from_now_ms)
        fields->grace_until = static_cast<std::uint64_t>(
            static_cast<std::int64_t>(g.f.clock.now_ms()) + *r.grace_from_now_ms);
    }
    // Set before the opener is called, since a pass on a worker may read it and no lock guards it.
    g.links.answer = r.pass_learns;
    g.openers.open_local_file({"/a.docx"});
    EXPECT_EQ(g.halves.calls, r.at_once);
    // Rows without a pass skip this: run_posted would wait its full 20 seconds for a task that
    // does not come.
    if (r.passes > 0) {
      ASSERT_TRUE(g.links.run_posted(1));
    }
    EXPECT_EQ(g.halves.calls, r.after);
    EXPECT_EQ(g.links.passes, r.passes);
  }
}

TEST(SessionGate, EachRequestPassesOnItsOwnAndEveryOpenerGoesThrough) {
  GateFixture g;
  g.f.start()->lock()->signed_in = false;
  g.links.answer = false;
  g.openers.open_local_file({"/a.docx"});
  g.openers.new_untitled_document("xlsx");
  g.openers.open_browser_window(false, std::nullopt);
  g.openers.open_url_in_browser("https://x.test/");
  g.openers.open_local_file_in_browser("/p.html");
  g.openers.show_browser();
  ASSERT_TRUE(g.links.run_posted(6));
  EXPECT_EQ(g.links.passes, 6);
  // The verdicts may be posted in any order, so the lines are sorted before comparing. Seven lines
  // come from six requests because the local file also recorded its wait.
  std::sort(g.halves.calls.begin(), g.halves.calls.end());
  EXPECT_EQ(g.halves.calls, (std::vector<std::string>{"signin", "signin /a.docx", "signin /p.html",
                                                      "signin https://x.test/", "signin window",
                                                      "signin xlsx", "waiting /a.docx"}));
}

// At a cold start the gate waits for the state before it asks: a document opened before the
// program ran still opens within the grace period.
TEST(SessionGate, AColdStartWaitsForTheState) {
  {
    // Nothing has been published yet, so the gate has up to 5 seconds to see a state appear.
    GateFixture g(5s);
    g.openers.open_local_file({"/cold.docx"});
    // The documents hear at once that the verdict waits, and nothing more until it comes.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(g.halves.calls, std::vector<std::string>{"waiting /cold.docx"});
    // Built with its grace period before it is published, as the worker does: the waiting gate
    // may ask the moment it sees the state.
    g.f.offline = build_offline(g.f.dir(), g.f.store, g.f.clock);
    g.f.offline->lock()->grace_until = g.f.clock.now_ms() + 60'000;
    g.f.slot.publish(g.f.offline);
    ASSERT_TRUE(g.links.run_posted(1));
    EXPECT_EQ(g.halves.calls, (std::vector<std::string>{"waiting /cold.docx", "open /cold.docx"}));
    EXPECT_EQ(g.links.passes, 0) << "the grace the state came with is the verdict";
  }
  {
    // A state without grace: the pass asks the service, and its answer is the verdict.
    GateFixture g(5s);
    g.links.answer = true;
    g.openers.show_browser();
    g.f.offline = build_offline(g.f.dir(), g.f.store, g.f.clock);
    g.f.slot.publish(g.f.offline);
    ASSERT_TRUE(g.links.run_posted(1));
    // The browser has no waiting call, so the verdict is the only line.
    EXPECT_EQ(g.halves.calls, std::vector<std::string>{"show"});
    EXPECT_EQ(g.links.passes, 1);
  }
  // No state is ever published here: after 300 ms the gate stops waiting and the verdict is
  // sign-in, so the request does not hang.
  GateFixture never(300ms);
  never.openers.open_local_file({"/cold.docx"});
  ASSERT_TRUE(never.links.run_posted(1));
  EXPECT_EQ(never.halves.calls,
            (std::vector<std::string>{"waiting /cold.docx", "signin /cold.docx"}));
  EXPECT_FALSE(signed_in_or_grace(never.f.slot)) << "no state: never";
}

}  // namespace
}  // namespace qm::offline
