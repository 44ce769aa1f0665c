// The fakes behind the browser's windows: content area, private sessions, page messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace qm::platform {
namespace {

// The handler logs only content_resized events, so the list told holds each reported content size
// in order and nothing else.
TEST(FakeBrowserViews, ContentAreaIsBelowTheMenuBarAndEveryChangeIsTold) {
  fake::Platform p;
  std::vector<Size> told;
  p.windows.add_event_handler([&](const std::string&, WindowEvent& ev) {
    if (ev.kind == WindowEvent::Kind::content_resized) told.push_back(ev.size);
  });
  auto* w = p.windows.create_window({.label = "browser-1", .size = {1280, 840}});
  auto* fw = p.windows.fake_window("browser-1");
  // Without a menu bar the content area is the whole inner size.
  EXPECT_EQ(w->content_size(), (Size{1280, 840}));
  w->set_menu_bar({MenuItem::submenu("br:menu_file", "File", {MenuItem::item("br:x", "X")})});
  // The bar takes its height off the content only, not off the window: 840 - 24 = 816.
  EXPECT_EQ(w->content_size(), (Size{1280, 840 - fw->menu_bar_height}));
  // The inner size includes the bar, so the content becomes 600 - 24 = 576 high.
  w->set_inner_size({900, 600});
  w->set_inner_size({900, 600});  // no change, nothing told
  // An empty menu removes the bar and gives its 24 back, so the content grows from 576 to 600
  // without a window resize.
  w->set_menu_bar({});
  EXPECT_EQ(told, (std::vector<Size>{{1280, 816}, {900, 576}, {900, 600}}));

  // Before layout there is no size to give, so the answer is nullopt rather than zero. Laying out
  // reports the size even though it equals the last one told, which makes the fourth entry.
  fw->laid_out = false;
  EXPECT_EQ(w->content_size(), std::nullopt);
  fw->lay_out();
  EXPECT_EQ(told.back(), (Size{900, 600}));
  EXPECT_EQ(told.size(), 4u);
}

TEST(FakeBrowserViews, PrivateSessionsHaveCookiesOfTheirOwnAndGoWithTheirLastView) {
  fake::Platform p;
  auto* plain = p.windows.create_window({.label = "browser-1"});
  auto* priv = p.windows.create_window({.label = "browser-2"});
  auto* main = p.windows.create_window({.label = "main"});
  main->add_web_view({.label = "main"});
  plain->add_web_view({.label = "btab-1-1"});
  // Views that name the same private_session share one cookie store. The session here carries its
  // window's label, but it is the name given to the view that joins them.
  priv->add_web_view({.label = "bchrome-2", .private_session = "browser-2"});
  priv->add_web_view({.label = "btab-2-1", .private_session = "browser-2"});
  EXPECT_EQ(p.web.private_sessions(), std::vector<std::string>{"browser-2"});

  auto cookie = [](const std::string& name) {
    return Cookie{.name = name, .value = "1", .domain = "localhost"};
  };
  // Collects into a local through a callback that captures it by reference. This works only
  // because the fake calls back before cookies() returns; a later callback would find out already
  // gone.
  auto names = [&](const std::string& view) {
    std::vector<std::string> out;
    p.windows.web_view(view)->cookies("https://localhost/", [&](std::vector<Cookie> list) {
      for (const Cookie& c : list) out.push_back(c.name);
    });
    return out;
  };
  p.windows.web_view("main")->set_cookie(cookie("session"));
  p.windows.web_view("btab-2-1")->set_cookie(cookie("private"));
  // Tabs of plain windows share the main window's store; a private session sees only its own.
  EXPECT_EQ(names("btab-1-1"), std::vector<std::string>{"session"});
  EXPECT_EQ(names("bchrome-2"), std::vector<std::string>{"private"});
  EXPECT_EQ(names("main"), std::vector<std::string>{"session"});

  // The session outlives this tab because bchrome-2 still uses it. Destroying the window takes
  // that last view away, and the session with it.
  EXPECT_TRUE(priv->remove_web_view("btab-2-1"));
  EXPECT_EQ(p.web.private_sessions(), std::vector<std::string>{"browser-2"});
  priv->destroy();
  EXPECT_TRUE(p.web.private_sessions().empty());
  // A new session of the same name starts empty.
  auto* again = p.windows.create_window({.label = "browser-2"});
  again->add_web_view({.label = "btab-2-2", .private_session = "browser-2"});
  // The "private" cookie set earlier is gone, so nothing is carried over by the name alone.
  EXPECT_TRUE(names("btab-2-2").empty());
}

TEST(FakeBrowserViews, PageMessagesReachOnlyASetReceiver) {
  fake::Platform p;
  auto* w = p.windows.create_window({.label = "browser-1"});
  w->add_web_view({.label = "btab-1-1",
                   .page_scripts = {{"fp()", true}, {"count()", false}},
                   .transparent = true});
  // Fetches the fake's own type, which gives access to what the view was created with and to the
  // page's side of the messages.
  auto* view = p.windows.fake_view("btab-1-1");
  EXPECT_EQ(view->page_scripts.size(), 2u);
  EXPECT_TRUE(view->transparent);
  EXPECT_FALSE(view->post_page_message("qmshields", "{}"));  // no handler in the page
  std::vector<std::string> got;
  // An empty handler name is refused, so this receiver is never set.
  EXPECT_FALSE(
      view->set_page_message_receiver("", [&](const std::string& t) { got.push_back(t); }));
  EXPECT_TRUE(view->set_page_message_receiver("qmshields",
                                              [&](const std::string& t) { got.push_back(t); }));
  EXPECT_EQ(view->page_message_handlers(), std::vector<std::string>{"qmshields"});
  EXPECT_TRUE(view->post_page_message("qmshields", R"({"find":3})"));
  // One byte over the limit is refused as a whole rather than cut short.
  EXPECT_FALSE(view->post_page_message("qmshields", std::string(kMaxPageMessage + 1, 'x')));
  EXPECT_FALSE(view->post_page_message("other", "{}"));
  // An empty function removes the handler. Later posts fail just as they did before one was set.
  EXPECT_TRUE(view->set_page_message_receiver("qmshields", {}));
  EXPECT_TRUE(view->page_message_handlers().empty());
  EXPECT_FALSE(view->post_page_message("qmshields", "{}"));
  // Only the one accepted message arrived; the oversized one, the one for another name and the one
  // after removal left no trace.
  EXPECT_EQ(got, std::vector<std::string>{R"({"find":3})"});
}

TEST(FakeBrowserViews, RedirectsOfTheMainResourceReachOnlyTheirHandler) {
  fake::Platform p;
  auto* w = p.windows.create_window({.label = "browser-1"});
  w->add_web_view({.label = "btab-1-2"});
  auto* view = p.windows.fake_view("btab-1-2");
  view->simulate_redirect("https://a.test/");  // no handler yet: nothing happens
  std::vector<std::string> redirected, started;
  view->handlers().load_redirected = [&](const std::string& u) { redirected.push_back(u); };
  view->handlers().load_started = [&](const std::string& u) { started.push_back(u); };
  view->simulate_redirect("https://b.test/");
  EXPECT_EQ(redirected, std::vector<std::string>{"https://b.test/"});
  // A redirect belongs to a load already under way, so it must not be told as a new start.
  EXPECT_TRUE(started.empty());
  // Answers differ by kind, so engine_default below proves that the kind reached the handler and
  // that its answer came back unchanged.
  view->handlers().permission = [](PermissionKind kind, const std::string&) {
    return kind == PermissionKind::camera_and_microphone ? PermissionAnswer::engine_default
                                                         : PermissionAnswer::deny;
  };
  EXPECT_EQ(view->simulate_permission(PermissionKind::camera_and_microphone),
            PermissionAnswer::engine_default);
}

}  // namespace
}  // namespace qm::platform
