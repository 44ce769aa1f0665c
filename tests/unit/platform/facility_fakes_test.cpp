/*
 * Checks that the fakes for dialogs, notifications, credentials, single instance and opening
 * behave predictably enough for other tests to build on. Each test makes its own fake, calls it as
 * a program would, then plays the user or the system through extra methods such as answer, click,
 * launch or fail_with. Results arrive through callbacks that run inside those calls, so a test can
 * compare its recorded values straight afterwards.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_credential_store.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_notifications.h"
#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_single_instance.h"

namespace qm::platform::fake {
namespace {

TEST(FakeDialogs, QueuedAnswersFirstThenWaitingRequestsInOrder) {
  FakeDialogs dialogs;
  std::vector<std::optional<std::size_t>> answers;
  auto record = [&](std::optional<std::size_t> a) { answers.push_back(a); };
  // An answer queued before the request is used up by the next message call, which then runs its
  // callback before returning.
  dialogs.message_answers.queue(2);
  dialogs.message({"T", "first", MessageKind::question, {"A", "B", "C"}}, record);
  EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{2}));  // answered inside the call

  // With no answer queued, this request and the next one wait. The oldest is answered first, so
  // nullopt goes to "second" and 0 to "third".
  dialogs.message({"T", "second", MessageKind::info, {}}, record);
  dialogs.message({"T", "third", MessageKind::info, {}}, record);
  EXPECT_EQ(dialogs.message_answers.waiting(), 2u);
  EXPECT_TRUE(dialogs.message_answers.answer(std::nullopt));
  EXPECT_TRUE(dialogs.message_answers.answer(0));
  EXPECT_FALSE(dialogs.message_answers.answer(1));  // nobody waits
  EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{2, std::nullopt, 0}));
  // Requests are kept whether they were answered at once or had to wait, so indexes follow the
  // order of the calls.
  ASSERT_EQ(dialogs.message_requests.size(), 3u);
  EXPECT_EQ(dialogs.message_requests[0].buttons, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(dialogs.message_requests[1].text, "second");

  // Each kind has its own answers.
  std::optional<SavedFile> saved = SavedFile{"unset"};
  // An open answer must not serve a save request. The "unset" value shows that the save callback
  // has not run yet.
  dialogs.open_answers.queue({"/a", "/b"});
  dialogs.save_file({"Save", {}, "r.docx", ""}, [&](std::optional<SavedFile> p) { saved = p; });
  EXPECT_EQ(saved, SavedFile{"unset"});
  EXPECT_TRUE(dialogs.save_answers.answer(SavedFile{"/tmp/r.docx", 1}));
  EXPECT_EQ(saved, (SavedFile{"/tmp/r.docx", 1}));
  EXPECT_EQ(dialogs.save_requests.at(0).suggested_name, "r.docx");
}

TEST(FakeNotifications, EveryNoticeEndsOnceAndOnlyClickableOnesClick) {
  FakeNotifications notices;
  std::vector<std::string> events;
  // Builds the end callback for one notice. The tag is copied because the parameter's reference is
  // gone once closed returns, while events is shared by reference so that all notices write to one
  // ordered log.
  auto closed = [&](const std::string& tag) {
    return [&, tag](NoticeEnd e) {
      events.push_back(tag + ":" + std::to_string(static_cast<int>(e)));
    };
  };
  const auto a = notices.show(
      "A", "a", [&] { events.push_back("a:click"); }, closed("a"));
  const auto b = notices.show("B", "b", nullptr, closed("b"));
  const auto c = notices.show(
      "C", "c", [&] { events.push_back("c:click"); }, closed("c"));
  EXPECT_EQ(notices.open_count(), 3u);

  EXPECT_TRUE(notices.click(a));
  EXPECT_FALSE(notices.click(a));  // already over
  // Returns true because the notice was open and is now over, even though no click callback ran.
  EXPECT_TRUE(notices.click(b));   // no click action: closes as dismissed
  EXPECT_TRUE(notices.close(c, NoticeEnd::expired));
  EXPECT_FALSE(notices.click(c));
  // The click action runs before the end callback, so "a:click" comes before "a:0". The numbers
  // are the NoticeEnd values: 0 for the clicked notice, 2 for the one dismissed and 1 for the one
  // that expired.
  EXPECT_EQ(events, (std::vector<std::string>{"a:click", "a:0", "b:2", "c:1"}));
  EXPECT_EQ(notices.open_count(), 0u);
  EXPECT_TRUE(notices.notices()[0].clickable);
  EXPECT_FALSE(notices.notices()[1].clickable);
}

TEST(FakeNotifications, WithdrawnAndRefusedNotices) {
  FakeNotifications notices;
  int calls = 0;
  const auto id = notices.show(
      "T", "B", [&] { ++calls; }, [&](NoticeEnd) { ++calls; });
  // Withdrawing ends the notice silently: neither the click nor the end callback runs, and the
  // record stays in the list, marked as withdrawn.
  notices.withdraw(id);
  EXPECT_FALSE(notices.click(id));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(notices.notices()[0].withdrawn);

  notices.refuse(true);
  std::optional<NoticeEnd> end;
  const auto refused = notices.show(
      "T", "B", [&] { ++calls; }, [&](NoticeEnd e) { end = e; });
  // The refusal is reported through the end callback before show returns. An id still comes back,
  // but clicking it does nothing.
  EXPECT_EQ(end, NoticeEnd::refused);
  EXPECT_FALSE(notices.click(refused));
  EXPECT_EQ(calls, 0);
}

TEST(FakeNotifications, ShowFromManyThreadsGivesDistinctIds) {
  FakeNotifications notices;
  std::vector<std::thread> threads;
  // Eight threads with 50 notices each make 400. A last id equal to the number of records shows
  // that no id increment was lost between threads. Both callbacks may be null.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) notices.show("T", "B", nullptr, nullptr);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(notices.notices().size(), 400u);
  EXPECT_EQ(notices.last_id(), 400u);
}

TEST(FakeCredentialStore, FailingStoreNeverLooksEmpty) {
  FakeCredentialStore store;
  ASSERT_TRUE(store.set("k", "v").ok());
  store.fail_with("the credential store is locked");
  const auto read = store.get("k");
  // Failed is kept apart from absent, so a caller cannot take a locked store for a missing entry.
  EXPECT_EQ(read.status, CredentialRead::Status::failed);
  EXPECT_EQ(read.error, "the credential store is locked");
  EXPECT_FALSE(store.set("k", "w").ok());
  EXPECT_FALSE(store.remove("k").ok());
  // Reads the stored value directly, past the failure, and is not counted by calls().
  EXPECT_EQ(store.entry("k"), "v");  // nothing changed

  store.fail_with(std::nullopt);
  EXPECT_EQ(store.get("k").value, "v");
  EXPECT_TRUE(store.remove("k").ok());
  EXPECT_TRUE(store.remove("k").ok());  // missing is success
  EXPECT_EQ(store.get("k").status, CredentialRead::Status::absent);
  // Counts failed calls too: two set, three get and three remove.
  EXPECT_EQ(store.calls(), 8);
}

TEST(FakeSingleInstance, LaterStartsReachOnlyAPrimary) {
  FakeSingleInstance instance;
  std::vector<LaunchRequest> launches;
  EXPECT_EQ(instance.claim({"/w", {"q"}}, [&](LaunchRequest r) { launches.push_back(r); }),
            InstanceRole::primary);
  // The request goes to the callback that was handed to claim.
  EXPECT_TRUE(instance.launch({"/home", {"q", "quillmark://mail/inbox"}}));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].args.at(1), "quillmark://mail/inbox");
  instance.release();
  EXPECT_FALSE(instance.launch({"/", {"q"}}));

  FakeSingleInstance second;
  // The role has to be set before claim, which returns it. A forwarded instance keeps no receiver
  // for later starts, so launches stays at one.
  second.role = InstanceRole::forwarded;
  EXPECT_EQ(second.claim({"/", {"q"}}, [&](LaunchRequest r) { launches.push_back(r); }),
            InstanceRole::forwarded);
  EXPECT_FALSE(second.launch({"/", {"q"}}));
  EXPECT_EQ(launches.size(), 1u);
}

TEST(FakeOpener, RecordsEveryRequestAlsoWhenFailing) {
  FakeOpener opener;
  EXPECT_TRUE(opener.open_url("https://example.org/").ok());
  // Stays in force for every later call, so the reveal and the settings request both fail with it.
  opener.fail_with = "cannot open";
  EXPECT_EQ(opener.reveal_file("/tmp/a.docx").error(), "cannot open");
  EXPECT_FALSE(opener.open_default_apps_settings().ok());
  // Requests are recorded before or despite the failure, in call order. The settings request has
  // no target and leaves that field empty.
  EXPECT_EQ(opener.requests,
            (std::vector<OpenRequest>{{OpenRequest::Kind::url, "https://example.org/"},
                                      {OpenRequest::Kind::reveal, "/tmp/a.docx"},
                                      {OpenRequest::Kind::default_apps, ""}}));
  EXPECT_EQ(opener.urls(), std::vector<std::string>{"https://example.org/"});
}

}  // namespace
}  // namespace qm::platform::fake
