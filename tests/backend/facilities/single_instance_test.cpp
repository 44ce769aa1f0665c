#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/gtk/dbus/single_instance.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

using testing::run_until;

std::string app_id() {
  return testing::program_identity().id;
}

// A later start claims from a thread of its own: its forward blocks until the primary, whose
// callbacks run on this thread's main context, has answered.
InstanceRole claim_elsewhere(const LaunchRequest& start, std::string* error = nullptr) {
  auto done = std::async(std::launch::async, [&] {
    DbusSingleInstance later(app_id());
    auto role = later.claim(start, [](LaunchRequest) {});
    if (error) *error = later.last_error();
    return role;
  });
  run_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            40000);
  return done.get();
}

TEST(SingleInstance, LaterStartIsHandedToTheFirst) {
  DbusSingleInstance first(app_id());
  std::vector<LaunchRequest> launches;
  ASSERT_EQ(first.claim({"/home/me", {"quillmark"}},
                        [&](LaunchRequest r) { launches.push_back(std::move(r)); }),
            InstanceRole::primary)
      << first.last_error();

  // Arguments are bytes: spaces, an empty one, and a file name that is not UTF-8.
  const LaunchRequest second{"/home/me/Work Dir",
                             {"/usr/bin/quillmark", "quillmark://mail/inbox", "", "caf\xe9.docx"}};
  EXPECT_EQ(claim_elsewhere(second), InstanceRole::forwarded);
  ASSERT_TRUE(run_until([&] { return launches.size() == 1; }));
  EXPECT_EQ(launches[0].working_folder, second.working_folder);
  EXPECT_EQ(launches[0].args, second.args);

  EXPECT_EQ(claim_elsewhere({"/", {"quillmark", "--autostart"}}), InstanceRole::forwarded);
  ASSERT_TRUE(run_until([&] { return launches.size() == 2; }));
  EXPECT_EQ(launches[1].args, (std::vector<std::string>{"quillmark", "--autostart"}));
}

TEST(SingleInstance, ReleasedNameGoesToTheNextStart) {
  auto first = std::make_unique<DbusSingleInstance>(app_id());
  int first_launches = 0;
  ASSERT_EQ(first->claim({"/", {"q"}}, [&](LaunchRequest) { ++first_launches; }),
            InstanceRole::primary);
  first->release();
  first->release();  // twice is harmless

  DbusSingleInstance next(app_id());
  int next_launches = 0;
  ASSERT_EQ(next.claim({"/", {"q"}}, [&](LaunchRequest) { ++next_launches; }),
            InstanceRole::primary);
  EXPECT_EQ(claim_elsewhere({"/", {"q"}}), InstanceRole::forwarded);
  EXPECT_TRUE(run_until([&] { return next_launches == 1; }));
  EXPECT_EQ(first_launches, 0);

  first.reset();  // destroying a released guard does not take the name from `next`
  EXPECT_EQ(claim_elsewhere({"/", {"q"}}), InstanceRole::forwarded);
  EXPECT_TRUE(run_until([&] { return next_launches == 2; }));
}

// The name is owned but nobody answers: the start is not taken over, and says so.
TEST(SingleInstance, SilentOwnerIsAFailureNotAForward) {
  GDBusConnection* squatter = testing::other_bus_connection();
  ASSERT_NE(squatter, nullptr);
  ASSERT_TRUE(testing::own_name(squatter, app_id().c_str()));

  std::string error;
  EXPECT_EQ(claim_elsewhere({"/", {"q"}}, &error), InstanceRole::failed);
  EXPECT_NE(error.find("did not take the start"), std::string::npos) << error;

  g_dbus_connection_close_sync(squatter, nullptr, nullptr);
  g_object_unref(squatter);
}

// An update's hand-over: the old copy lets the name go, watches whether the new copy takes it,
// and takes it back when that copy has not come up.
TEST(SingleInstance, AReleasedNameIsWatchedAndTakenBack) {
  DbusSingleInstance old_copy(app_id());
  int old_launches = 0;
  ASSERT_EQ(old_copy.claim({"/", {"q"}}, [&](LaunchRequest) { ++old_launches; }),
            InstanceRole::primary);
  EXPECT_EQ(old_copy.reclaim(), true) << "held already";
  old_copy.release();
  EXPECT_EQ(old_copy.name_held(), false);

  int new_launches = 0;
  {
    DbusSingleInstance new_copy(app_id());
    ASSERT_EQ(new_copy.claim({"/", {"q"}}, [&](LaunchRequest) { ++new_launches; }),
              InstanceRole::primary);
    EXPECT_EQ(old_copy.name_held(), true);
    EXPECT_FALSE(old_copy.reclaim()) << "the new copy keeps the name";
    EXPECT_EQ(claim_elsewhere({"/", {"q"}}), InstanceRole::forwarded);
    EXPECT_TRUE(run_until([&] { return new_launches == 1; }));
  }
  EXPECT_EQ(old_copy.name_held(), false);
  ASSERT_TRUE(old_copy.reclaim()) << old_copy.last_error();
  EXPECT_EQ(old_copy.name_held(), true);
  EXPECT_EQ(claim_elsewhere({"/", {"q", "--again"}}), InstanceRole::forwarded);
  EXPECT_TRUE(run_until([&] { return old_launches == 1; }));
  EXPECT_EQ(new_launches, 1);
}

TEST(SingleInstance, NoBusMeansNoGuard) {
  DbusSingleInstance lonely(app_id(), "unix:path=/nonexistent/bus");
  EXPECT_EQ(lonely.claim({"/", {"q"}}, [](LaunchRequest) {}), InstanceRole::unguarded);
  EXPECT_FALSE(lonely.last_error().empty());
  EXPECT_EQ(lonely.name_held(), std::nullopt);
  EXPECT_FALSE(lonely.reclaim());
}

}  // namespace
}  // namespace qm::platform::gtk
