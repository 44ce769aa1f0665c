#include "browser/storage/persistence.h"

#include <gtest/gtest.h>

#include <thread>

#include "browser/storage/history_file.h"
#include "browser/storage/record_json.h"
#include "browser_fixture.h"
#include "services/sealed/sealed_file.h"
#include "support/fake_persist_clock.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;

constexpr std::int64_t kNever = -1;

using FakeClock = qm::testing::FakePersistClock;

util::AesKey key_of(std::uint8_t fill) {
  util::AesKey key;
  key.fill(fill);
  return key;
}

std::string sealed(const util::AesKey& key, const std::vector<Visit>& visits) {
  const auto bytes = seal_visits(key, visits);
  return {bytes->begin(), bytes->end()};
}

std::string sealed_text(const util::AesKey& key, std::string_view plaintext) {
  const auto bytes = services::seal(key, util::as_bytes(plaintext));
  return {bytes->begin(), bytes->end()};
}

Visit visit(const std::string& url, std::int64_t last) {
  return {url, "T " + url, last, 1};
}

const Visit kA = visit("https://a.test/", 1);
const Visit kB = visit("https://b.test/", 2);
const Visit kC = visit("https://c.test/", 3);
const Visit kStray = visit("https://search.test/search?q=%2Fetc%2Fpasswd", 4);
const Visit kNewA = visit("https://a.test/", 50);
const Visit kNewD = visit("https://d.test/", 60);

struct Outcome {
  std::vector<Visit> memory;
  std::string file;  // the bytes of "history.bin" afterwards
  bool dirty;
  int session_saves;
};

// A browser whose history.bin holds `stored` (bytes as they are), with `recorded` visits made
// in this run before the thread starts, a key from `key_at` ms on, run for `until` ms.
Outcome run(const std::optional<std::string>& stored, const std::vector<Visit>& recorded,
            std::int64_t key_at, std::int64_t until, bool session_dirty = false) {
  BrowserFixture f;
  if (stored) f.put("history.bin", *stored);
  FakeClock clock(until);
  BrowserEnv env = f.env();
  f.host.key = [&clock, key_at]() -> std::optional<util::AesKey> {
    if (key_at == kNever || clock.now < key_at) return std::nullopt;
    return key_of(7);
  };
  env.is_local_input_search = [](const std::string& url) {
    return url.starts_with("https://search.test/");
  };
  Browser b(std::move(env));
  *b.history.lock() = recorded;
  b.history_dirty = !recorded.empty();
  b.session_dirty = session_dirty;
  run_persistence(b, clock);
  return {b.history.copy(),
          std::filesystem::exists(f.file("history.bin")) ? f.text("history.bin") : "",
          b.history_dirty, f.calls->session_saves};
}

// The plaintext of a file sealed with the test key; "" when it does not open.
std::string opened(const std::string& file) {
  const auto plain = services::open_sealed(key_of(7), util::as_bytes(file));
  return plain ? std::string(plain->begin(), plain->end()) : "";
}

TEST(Persistence, LoadAndMerge) {
  const std::string stored = sealed(key_of(7), {kA, kB, kC});
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<Visit> recorded;
    std::int64_t key_at;
    std::int64_t until;
    std::vector<Visit> want;  // in memory and, after a save, in the file
  } cases[] = {
      {"stored then new", stored, {kNewD, kNewA}, 0, 3000, {kA, kB, kC, kNewD, kNewA}},
      {"stored only", stored, {}, 0, 3000, {kA, kB, kC}},
      {"no file", std::nullopt, {kNewD}, 0, 3000, {kNewD}},
      {"key after 12 s", stored, {kNewA, kNewD}, 12'000, 15'800, {kA, kB, kC, kNewA, kNewD}},
      {"key on the last try", stored, {kNewD}, 9'800, 12'800, {kA, kB, kC, kNewD}},
      {"another key's file is replaced", sealed(key_of(8), {kA}), {kNewD}, 0, 3000, {kNewD}},
      {"a damaged file is replaced",
       std::string("QMS1 not sealed at all"),
       {kNewD},
       0,
       3000,
       {kNewD}},
      {"sealed but no visit list",
       sealed_text(key_of(7), R"({"url":"https://a.test/"})"),
       {kNewD},
       0,
       3000,
       {kNewD}},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.stored, c.recorded, c.key_at, c.until);
    EXPECT_EQ(r.memory, c.want) << c.name;
    EXPECT_EQ(opened(r.file), visits_text(c.want)) << c.name;
    EXPECT_FALSE(r.dirty) << c.name;
  }
}

TEST(Persistence, SameUrlBeforeAndAfterTheKeyIsListedTwice) {
  const Outcome r = run(sealed(key_of(7), {kA}), {kNewA}, 12'000, 15'800);
  ASSERT_EQ(r.memory.size(), 2u);
  EXPECT_EQ(r.memory[0].url, r.memory[1].url);
  EXPECT_EQ(opened(r.file), visits_text({kA, kNewA}));
}

TEST(Persistence, StraySearchIsDroppedAndWrittenBackWithinOneCycle) {
  const std::string stored = sealed(key_of(7), {kA, kStray, kB});
  // Nothing changed in this run: only the cleaning makes the history dirty.
  EXPECT_EQ(opened(run(stored, {}, 0, 2999).file), opened(stored));
  const Outcome r = run(stored, {}, 0, 3000);
  EXPECT_EQ(r.memory, (std::vector{kA, kB}));
  EXPECT_EQ(opened(r.file), visits_text({kA, kB}));
}

TEST(Persistence, NoKeyLeavesTheFileAlone) {
  const std::string stored = sealed(key_of(7), {kA});
  for (const auto& [name, stored_file] : {std::pair{"stored", std::optional(stored)},
                                          std::pair{"none", std::optional<std::string>()}}) {
    const Outcome r = run(stored_file, {kNewD}, kNever, 60'000);
    EXPECT_EQ(r.file, stored_file.value_or("")) << name;
    EXPECT_EQ(r.memory, (std::vector{kNewD})) << name;
    // Kept for the save once the key comes.
    EXPECT_TRUE(r.dirty) << name;
  }
}

// Before the stored history was read, not even a direct save writes.
TEST(Persistence, SaveWaitsForTheLoad) {
  BrowserFixture f;
  const std::string stored = sealed(key_of(7), {kA});
  f.put("history.bin", stored);
  BrowserEnv env = f.env();
  f.host.key = [] { return std::optional(key_of(7)); };
  Browser b(std::move(env));
  b.history.lock()->push_back(kNewD);
  save_history(b);
  EXPECT_EQ(f.text("history.bin"), stored);
  ASSERT_TRUE(try_load_history(b));
  save_history(b);
  EXPECT_EQ(opened(f.text("history.bin")), visits_text({kA, kNewD}));
}

// A clearing made before the stored history loaded covers the stored visits too; what this run
// records after the clearing stays.
TEST(Persistence, ClearingBeforeTheLoadDropsWhatLoadsLater) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> clears;  // the "since" of each clearing, in order
    std::vector<Visit> want;
  } cases[] = {
      {"everything", {0}, {kNewD}},
      {"from 2 on", {2}, {kA, kNewD}},
      {"from 3, then from 2", {3, 2}, {kA, kNewD}},
      {"from 2, then from 3", {2, 3}, {kA, kNewD}},
      {"later than every stored visit", {40}, {kA, kB, kC, kNewD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserFixture f;
    const std::string stored = sealed(key_of(7), {kA, kB, kC});
    f.put("history.bin", stored);
    BrowserEnv env = f.env();
    f.host.key = [] { return std::optional(key_of(7)); };
    Browser b(std::move(env));
    b.history.lock()->push_back(kNewA);
    for (std::int64_t since : c.clears) clear_history_since(b, since);
    b.history.lock()->push_back(kNewD);
    EXPECT_EQ(f.text("history.bin"), stored);  // nothing written before the load
    ASSERT_TRUE(try_load_history(b));
    EXPECT_EQ(b.history.copy(), c.want);
    save_history(b);
    EXPECT_EQ(opened(f.text("history.bin")), visits_text(c.want));
  }
}

// Once loaded, a clearing leaves no mark on a later load.
TEST(Persistence, ClearingAfterTheLoadIsNoBoundForLaterLoads) {
  BrowserFixture f;
  f.put("history.bin", sealed(key_of(7), {kA}));
  BrowserEnv env = f.env();
  f.host.key = [] { return std::optional(key_of(7)); };
  Browser b(std::move(env));
  ASSERT_TRUE(try_load_history(b));
  clear_history_since(b, 0);
  EXPECT_TRUE(b.history.copy().empty());
  EXPECT_EQ(opened(f.text("history.bin")), visits_text({}));
  EXPECT_EQ(b.history_cleared_from, std::numeric_limits<std::int64_t>::max());
}

TEST(Persistence, SessionIsSavedOncePerChange) {
  EXPECT_EQ(run(std::nullopt, {}, kNever, 15'800, true).session_saves, 1);
  EXPECT_EQ(run(std::nullopt, {}, kNever, 15'800, false).session_saves, 0);
  // The key tries come first: a change is not saved before them.
  EXPECT_EQ(run(std::nullopt, {}, kNever, 12'799, true).session_saves, 0);
}

TEST(Persistence, SteadyClockStopsWaiting) {
  SteadyPersistClock clock;
  EXPECT_TRUE(clock.sleep_for(std::chrono::milliseconds(1)));
  std::thread stopper([&clock] { clock.stop(); });
  EXPECT_FALSE(clock.sleep_for(std::chrono::hours(1)));
  stopper.join();
  EXPECT_FALSE(clock.sleep_for(std::chrono::hours(1)));
}

}  // namespace
}  // namespace qm::browser
