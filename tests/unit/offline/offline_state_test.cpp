/*
 * Covers the offline state and its cache of service documents: the key in the credential store,
 * the sealed queue, the folders and the cached copies with their index. Starting a state reads the
 * key and then opens the saved queue with it, so each start on the same fixture acts as a restart.
 * Queued uploads and cached copies depend on each other: an upload takes its base version from the
 * index, and a queued upload keeps its copy from being replaced or evicted. Times come from a test
 * clock that moves only when advanced, which makes ages and queue times exact.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "offline/state/offline_folder.h"
#include "offline/state/offline_key.h"
#include "services/sealed/session_marker.h"
#include "support/offline_fixture.h"
#include "util/atomic_write.h"
#include "util/base64.h"

namespace qm::offline {
namespace {

using testing::OfflineFixture;

// The key and the session marker are two entries of the same store.
constexpr char kKeyEntry[] = "docs-offline-key";
constexpr char kSessionEntry[] = "docs-offline-session";

services::OfflineKey key_of(std::uint8_t fill) {
  services::OfflineKey key;
  key.fill(fill);
  return key;
}

TEST(OfflineState, RestartReadsTheSameKeyAndQueue) {
  OfflineFixture f;
  auto first = f.start();
  ASSERT_TRUE(first->key());
  EXPECT_EQ(services::offline_key_from_text(*f.store.entry(kKeyEntry)), first->key());
  queue_upload(*first, "f1", "a.docx");
  const Outbox saved = first->lock()->outbox;
  ASSERT_EQ(saved.items.size(), 1u);

  // A second start on the same store and folder must find everything through the file and the key
  // entry alone.
  auto second = f.start();
  EXPECT_EQ(second->key(), first->key());
  EXPECT_EQ(second->lock()->outbox, saved);
}

// A key is 32 bytes of padded base64, and whitespace around it is accepted. An entry that decodes
// to anything else is replaced by a fresh key, unlike a store that fails to answer, which replaces
// nothing.
TEST(OfflineState, KeyTextTable) {
  const std::string good = services::offline_key_text(key_of(3));
  // One byte too short and one too long, both valid base64, so only the length check can refuse
  // them.
  const std::string k31 = util::base64_encode(util::as_bytes(std::string(31, 'x')));
  const std::string k33 = util::base64_encode(util::as_bytes(std::string(33, 'x')));
  struct Case {
    const char* name;
    std::string entry;
    bool kept;  // the stored key is used and left alone
  } cases[] = {
      {"the key", good, true},
      {"trailing newline", good + "\n", true},
      {"spaces around", "  " + good + " \t", true},
      {"31 bytes", k31, false},
      {"33 bytes", k33, false},
      {"bad base64", "not*base64", false},
      {"no padding", good.substr(0, good.size() - 1), false},
  };
  for (const Case& c : cases) {
    platform::fake::FakeCredentialStore store;
    ASSERT_TRUE(store.set(kKeyEntry, c.entry).ok());
    const auto key = load_offline_key(store);
    // There is a key in every row, either the stored one or a new one.
    ASSERT_TRUE(key) << c.name;
    if (c.kept) {
      EXPECT_EQ(*key, key_of(3)) << c.name;
      EXPECT_EQ(store.entry(kKeyEntry), c.entry) << c.name;
    } else {
      EXPECT_EQ(services::offline_key_from_text(*store.entry(kKeyEntry)), key) << c.name;
    }
  }
}

// The 31-byte entry makes the start replace the key. The queue on disk is sealed with the old one
// and cannot be opened, so the state begins empty instead of failing.
TEST(OfflineState, AReplacedKeyLoadsAnEmptyQueue) {
  OfflineFixture f;
  queue_upload(*f.start(), "f1", "a.docx");
  ASSERT_TRUE(
      f.store.set(kKeyEntry, util::base64_encode(util::as_bytes(std::string(31, 'x')))).ok());
  auto again = f.start();
  EXPECT_TRUE(again->lock()->outbox.items.empty());
}

// A store that fails to answer is not the same as a store without a key. The state runs without
// one, seals nothing and holds new uploads in memory; once the store answers, it adopts the key,
// loads the saved queue and joins the two.
TEST(OfflineState, AReadErrorKeepsTheKeyAndTheFiles) {
  OfflineFixture f;
  auto first = f.start();
  const auto key = first->key();
  queue_upload(*first, "f1", "a.docx");
  ASSERT_TRUE(cache_cloud_copy(f.slot, "c1", "c.docx", "1", f.bytes("doc")).ok());
  const std::string stored_key = *f.store.entry(kKeyEntry);

  f.store.fail_with("locked");
  auto locked_out = f.start();
  EXPECT_EQ(locked_out->key(), std::nullopt);
  EXPECT_TRUE(locked_out->lock()->outbox.items.empty());
  // Nothing is sealed or replaced without the key.
  EXPECT_EQ(write_sealed_copy(f.slot, f.dir() / "cloud" / "x.qmcache", f.bytes("x")).error(),
            "not ready");
  EXPECT_EQ(cache_cloud_copy(f.slot, "c2", "d", "", f.bytes("y")).error(), "not ready");
  queue_upload(*locked_out, "f2", "b.docx");
  // The store still fails, so there is nothing to adopt and the state stays as it is.
  EXPECT_FALSE(adopt_stored_key(*locked_out, f.store));

  f.store.fail_with(std::nullopt);
  ASSERT_TRUE(adopt_stored_key(*locked_out, f.store));
  EXPECT_EQ(locked_out->key(), key);
  EXPECT_EQ(f.store.entry(kKeyEntry), stored_key);
  const Outbox now = locked_out->lock()->outbox;
  ASSERT_EQ(now.items.size(), 2u);
  // The saved upload comes first and the one queued meanwhile after it, so neither is lost and the
  // older goes out first.
  EXPECT_EQ(std::get<UploadItem>(now.items[0]).file_id, "f1");
  EXPECT_EQ(std::get<UploadItem>(now.items[1]).file_id, "f2");
  // A copy sealed before the failure still opens, which shows that the adopted key is the
  // original.
  auto copy = read_offline_copy(f.slot, f.dir() / "cloud" / "c1.qmcache");
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::string(copy->begin(), copy->end()), "doc");
}

// A marker gives grace only if it was made with this state's key and its end is still ahead: 1000
// ms after the clock's start counts, 1 ms before it does not.
TEST(OfflineState, GraceFromAMarkerThatVerifiesAndHasNotEnded) {
  const auto key = key_of(9);
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    bool grace;
  } cases[] = {
      {"ahead", services::make_session_marker(key, "c=1", testing::kStartMs + 1000), true},
      {"ended", services::make_session_marker(key, "c=1", testing::kStartMs - 1), false},
      {"other key", services::make_session_marker(key_of(8), "c=1", testing::kStartMs + 1000),
       false},
      {"garbage", "a.b.c", false},
      {"none", std::nullopt, false},
  };
  for (const Case& c : cases) {
    OfflineFixture f;
    ASSERT_TRUE(f.store.set(kKeyEntry, services::offline_key_text(key)).ok());
    if (c.marker) {
      ASSERT_TRUE(f.store.set(kSessionEntry, *c.marker).ok());
    }
    auto o = f.start();
    const auto grace = o->lock()->grace_until;
    EXPECT_EQ(grace.has_value(), c.grace) << c.name;
    if (c.grace) {
      // The grace ends exactly when the marker says; the start does not extend it.
      EXPECT_EQ(*grace, testing::kStartMs + 1000) << c.name;
    }
  }
}

TEST(OfflineState, FoldersAreThisUsersAlone) {
  qm::testing::TempDir data;
  const auto dir = make_offline_folder(data.path());
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data.path() / "offline");
  for (const auto& p : {*dir, *dir / "cloud"}) {
    // Read, write and search for the owner and nothing for group or others, on the folder and on
    // the cloud folder inside it.
    EXPECT_EQ(std::filesystem::status(p).permissions(), std::filesystem::perms::owner_all) << p;
  }
  // Without a data folder: a new private folder each time, never one fixed shared name.
  const auto a = make_offline_folder(std::nullopt);
  const auto b = make_offline_folder(std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(std::filesystem::status(*a).permissions(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_directory(*a / "cloud"));
  // No TempDir owns these two folders, so the test removes them itself.
  std::filesystem::remove_all(*a);
  std::filesystem::remove_all(*b);
}

TEST(CloudCache, PathTable) {
  OfflineFixture f;
  // The path depends on the state's folder, so there is none before the first start.
  EXPECT_EQ(cloud_cache_path(f.slot, "abc"), std::nullopt) << "before the state exists";
  f.start();
  // The id becomes a file name, so only ASCII letters, digits, "-" and "_" pass, from 1 to 64
  // characters. The long accepted row is exactly 64 (32 + 30 + 2), and 65 is refused. Without "/"
  // and "." an id cannot lead out of the cloud folder.
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"", false},         {std::string(65, 'a'), false},
      {"a/b", false},      {"a.b", false},
      {"..", false},       {"a b", false},
      {"\xc3\xa9", false}, {std::string(32, 'A') + std::string(30, '9') + "-_", true},
      {"x", true},
  };
  for (const Case& c : cases) {
    const auto p = cloud_cache_path(f.slot, c.id);
    EXPECT_EQ(p.has_value(), c.ok) << c.id;
    if (p) {
      EXPECT_EQ(*p, f.dir() / "cloud" / (c.id + ".qmcache"));
    }
  }
}

// The match is exact in case and looks only at the last extension; a file called just "qmcache"
// has none.
TEST(CloudCache, QmcacheExtension) {
  EXPECT_TRUE(is_qmcache_ext("/a/b.qmcache"));
  EXPECT_FALSE(is_qmcache_ext("/a/b.QMCache"));
  EXPECT_FALSE(is_qmcache_ext("/a/qmcache"));
  EXPECT_FALSE(is_qmcache_ext("/a/b.qmcache.docx"));
}

// The index holds 20 copies. One more evicts the oldest, skipping those with a queued upload,
// because the cached file is where the unsent edit lives.
TEST(CloudCache, EvictsTheOldestWithoutQueuedUpload) {
  OfflineFixture f;
  f.start();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(cache_cloud_copy(f.slot, "f" + std::to_string(i), "n", "1", f.bytes("x")).ok());
    // Gives each copy its own time, so that "the oldest" is never a tie.
    f.clock.advance(std::chrono::milliseconds(1));
  }
  // f0 is the oldest but holds a queued edit; f1 goes instead.
  queue_upload(*f.offline, "f0", "n");
  ASSERT_TRUE(cache_cloud_copy(f.slot, "new", "n", "1", f.bytes("y")).ok());
  auto entries = cloud_cache_entries(f.slot);
  EXPECT_EQ(entries.size(), 20u);
  EXPECT_TRUE(std::filesystem::exists(f.dir() / "cloud" / "f0.qmcache"));
  EXPECT_FALSE(std::filesystem::exists(f.dir() / "cloud" / "f1.qmcache"));
  EXPECT_TRUE(std::filesystem::exists(f.dir() / "cloud" / "new.qmcache"));

  // With every older entry queued, the index grows past 20 rather than lose an edit.
  for (auto& [id, e] : entries) queue_upload(*f.offline, id, e.name);
  ASSERT_TRUE(cache_cloud_copy(f.slot, "newer", "n", "1", f.bytes("z")).ok());
  // All 20 earlier entries are queued now, so nothing may go: 20 + 1 = 21.
  EXPECT_EQ(cloud_cache_entries(f.slot).size(), 21u);
  // A reload of the saved file holds the same index.
  EXPECT_EQ(f.start()->lock()->outbox.cloud.size(), 21u);
}

// A window shows it: its next save needs the version it started from.
struct ShownFiles final : ShownCopies {
  // Compares the file name only, so the folder does not matter.
  bool shows(const std::filesystem::path& p) override { return p.filename() == name; }
  std::string name;
};

TEST(CloudCache, EvictionKeepsTheCopiesWindowsShow) {
  OfflineFixture f;
  f.start();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(cache_cloud_copy(f.slot, "f" + std::to_string(i), "n", "1", f.bytes("x")).ok());
    f.clock.advance(std::chrono::milliseconds(1));
  }
  ShownFiles shown;
  shown.name = "f0.qmcache";  // the oldest, open but not edited
  ASSERT_TRUE(cache_cloud_copy(f.slot, "new", "n", "1", f.bytes("y"), &shown).ok());
  EXPECT_EQ(cloud_cache_entries(f.slot).size(), 20u);
  EXPECT_TRUE(std::filesystem::exists(f.dir() / "cloud" / "f0.qmcache"));
  // The index entry has to stay along with the file, since that is where the version is kept.
  EXPECT_EQ(f.offline->lock()->outbox.cloud.count("f0"), 1u);
  EXPECT_FALSE(std::filesystem::exists(f.dir() / "cloud" / "f1.qmcache"));
  // Its save then starts from the cached version.
  queue_upload(*f.offline, "f0", "n");
  EXPECT_EQ(find_upload(f.offline->lock()->outbox, "f0")->base_version, "1");
}

TEST(CloudCache, AQueuedUploadBlocksCaching) {
  OfflineFixture f;
  f.start();
  ASSERT_TRUE(cache_cloud_copy(f.slot, "f", "n", "1", f.bytes("service")).ok());
  const std::filesystem::path file = f.dir() / "cloud" / "f.qmcache";
  // Stands for a save made offline: the new bytes go into the cached file first, then the upload
  // is queued.
  ASSERT_TRUE(write_sealed_copy(f.slot, file, f.bytes("my edit")).ok());
  queue_upload(*f.offline, "f", "n");
  f.clock.advance(std::chrono::seconds(1));
  // Not caching is still a success here: the caller has nothing to repair, and the edit simply
  // takes precedence.
  EXPECT_TRUE(cache_cloud_copy(f.slot, "f", "n2", "2", f.bytes("newer service")).ok());
  EXPECT_EQ(f.open_file(file), "my edit");
  // The service copy sealed beside it before the queue was asked is not left there.
  for (const auto& e : std::filesystem::directory_iterator(f.dir() / "cloud")) {
    EXPECT_FALSE(util::is_atomic_write_temporary(e.path())) << e.path();
  }
  const auto entries = cloud_cache_entries(f.slot);
  ASSERT_EQ(entries.size(), 1u);
  // Name, version and time are all those of the first caching; nothing of the "n2" call got into
  // the index.
  EXPECT_EQ(entries[0].second, (CloudEntry{"n", "1", testing::kStartMs}));
}

TEST(CloudCache, QueueUploadRefreshesOrAppendsWithTheCachedBase) {
  OfflineFixture f;
  f.start();
  ASSERT_TRUE(cache_cloud_copy(f.slot, "f", "n", "v7", f.bytes("x")).ok());
  f.clock.advance(std::chrono::seconds(5));
  {
    auto locked = f.offline->lock();
    // Puts the next sync a minute away, so the check below shows that queueing makes it due at
    // once.
    locked->next_sync = f.clock.now() + std::chrono::seconds(60);
  }
  queue_upload(*f.offline, "f", "n");
  queue_upload(*f.offline, "g", "m");
  f.clock.advance(std::chrono::seconds(1));
  queue_upload(*f.offline, "f", "n");
  auto locked = f.offline->lock();
  EXPECT_EQ(locked->next_sync, f.clock.now());
  ASSERT_EQ(locked->outbox.items.size(), 2u);
  // Queueing "f" again keeps its place and its base version and renews only its time: 5 s plus 1 s
  // after the start gives 6000 ms.
  EXPECT_EQ(std::get<UploadItem>(locked->outbox.items[0]),
            (UploadItem{"f", "n", "v7", testing::kStartMs + 6000, false}));
  // "g" was never cached, so no version is known and its base stays empty.
  EXPECT_EQ(std::get<UploadItem>(locked->outbox.items[1]),
            (UploadItem{"g", "m", "", testing::kStartMs + 5000, false}));
}

TEST(CloudCache, UploadDone) {
  OfflineFixture f;
  f.start();
  ASSERT_TRUE(cache_cloud_copy(f.slot, "f", "n", "1", f.bytes("x")).ok());
  queue_upload(*f.offline, "f", "n");
  queue_upload(*f.offline, "g", "m");
  // An item of another kind, to show that finishing uploads removes only uploads.
  f.offline->lock()->outbox.items.emplace_back(AiItem{"a", "d", "{}", 1, std::nullopt});
  f.clock.advance(std::chrono::seconds(3));
  upload_done(*f.offline, "g", "9");  // no index entry: none is made
  upload_done(*f.offline, "f", "2");
  const Outbox o = f.offline->lock()->outbox;
  ASSERT_EQ(o.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AiItem>(o.items[0]));
  ASSERT_EQ(o.cloud.size(), 1u);
  // The entry takes the new version and the present time, 3 s after the start, so a freshly sent
  // copy counts as recently used.
  EXPECT_EQ(o.cloud.at("f"), (CloudEntry{"n", "2", testing::kStartMs + 3000}));
}

// The send time decides. The edit is queued again 1000 ms after the first send, so finishing that
// send keeps the item and only moves its base to "v2". Finishing with a send time of sent + 1000
// covers the newer edit as well, and the item goes.
TEST(CloudCache, UploadDoneKeepsAnEditQueuedSinceTheSend) {
  OfflineFixture f;
  f.start();
  queue_upload(*f.offline, "f", "n");
  const std::uint64_t sent = f.clock.now_ms();
  f.clock.advance(std::chrono::seconds(1));
  queue_upload(*f.offline, "f", "n");
  upload_done(*f.offline, "f", "v2", sent);
  auto o = f.offline->lock()->outbox;
  ASSERT_EQ(o.items.size(), 1u);
  EXPECT_EQ(std::get<UploadItem>(o.items[0]).base_version, "v2");
  upload_done(*f.offline, "f", "v3", sent + 1000);
  EXPECT_TRUE(f.offline->lock()->outbox.items.empty());
}

TEST(CloudCache, ReadOfflineCopy) {
  OfflineFixture f;
  EXPECT_EQ(read_offline_copy(f.slot, f.dir() / "x").error(), "not ready");
  f.start();
  qm::testing::write_text(f.dir() / "cloud" / "bad.qmcache", "QMS1 not sealed");
  // A file that does not unseal gives this one fixed text, fit to be shown to a person.
  EXPECT_EQ(read_offline_copy(f.slot, f.dir() / "cloud" / "bad.qmcache").error(),
            "The offline copy could not be read.");
  // For a missing file only the presence of some message is checked, not its wording.
  EXPECT_FALSE(read_offline_copy(f.slot, f.dir() / "cloud" / "missing.qmcache").error().empty());
}

}  // namespace
}  // namespace qm::offline
