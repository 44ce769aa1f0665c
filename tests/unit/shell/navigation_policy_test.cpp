/*
 * Runs the policies for navigations, top-document responses, new windows and permissions over
 * tables of urls and compares whole decisions. The policies get just a request, a url or an
 * origin, so no fakes or windows are needed. Each table has one column per kind of window or
 * origin, and the same input goes to each policy in the row, which shows where they differ.
 */
#include "shell/windows/navigation_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "build_settings.h"

namespace qm::shell {

// GoogleTest finds this through the type's namespace, so it must stay outside the unnamed one. The
// names are picked by the action's numeric value: they have to follow the order of
// NavigationAction, and a new action needs a name here, or the index runs past the array.
void PrintTo(const NavigationDecision& d, std::ostream* os) {
  constexpr const char* kNames[] = {"allow", "cancel", "open_external", "open_viewer",
                                    "navigate_main"};
  *os << kNames[static_cast<int>(d.action)] << " url=" << (d.url ? d.url->href() : "-")
      << " route=" << d.route.value_or("-");
}

namespace {

using A = NavigationAction;
using platform::PermissionAnswer;
using platform::PermissionKind;

// The decision with `url` and `route` given as text, "" for none.
NavigationDecision want(A action, std::string_view url = "", std::string_view route = "") {
  NavigationDecision d{action, std::nullopt, std::nullopt};
  if (!url.empty()) d.url = util::Url::parse(url);
  // Catches a mistyped url in a table, which would otherwise turn the row into one that expects no
  // url.
  EXPECT_EQ(d.url.has_value(), !url.empty()) << url;
  if (!route.empty()) d.route = std::string(route);
  return d;
}

// The tables below spell out the hosts of test builds.
class NavigationPolicy : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so a build with other hosts reports that instead of
  // a list of wrong decisions.
  void SetUp() override {
    ASSERT_STREQ(build::kServiceHost, "localhost");
    ASSERT_STREQ(build::kMailHost, "mail.localhost");
  }
};

// A number link and the route it becomes in main: the same path with /next in front.
constexpr const char* kNumber = "https://localhost/n/98-41-234567";
constexpr const char* kNumberRoute = "/next/n/98-41-234567";

TEST_F(NavigationPolicy, Navigations) {
  struct Case {
    std::string url;
    // Empty when the engine does not say whether the top document or a frame is navigating.
    std::optional<bool> main_frame;
    NavigationDecision main, webview;
  };
  // The outside page shows all three frame answers: opened externally from the top document,
  // allowed while the frame is unknown, cancelled in a subframe. A mailto link with an unknown
  // frame is cancelled at once instead of being left for the response check.
  const Case cases[] = {
      {"https://localhost/next/mail", true, want(A::allow), want(A::allow)},
      {"https://outside.example/", true, want(A::open_external, "https://outside.example/"),
       want(A::open_external, "https://outside.example/")},
      // A web page the engine cannot place is stopped at its response, if it is the top one.
      {"https://outside.example/", std::nullopt, want(A::allow), want(A::allow)},
      {"https://outside.example/", false, want(A::cancel), want(A::cancel)},
      {"mailto:a@outside.example", true, want(A::open_external, "mailto:a@outside.example"),
       want(A::open_external, "mailto:a@outside.example")},
      {"mailto:a@outside.example", std::nullopt, want(A::cancel), want(A::cancel)},
      {"file:///etc/passwd", true, want(A::cancel), want(A::cancel)},
      {"not a url", true, want(A::cancel), want(A::cancel)},
      // Only main moves to a route, and only for its top document's own navigation.
      {kNumber, true, want(A::navigate_main, "", kNumberRoute), want(A::allow)},
      {kNumber, std::nullopt, want(A::allow), want(A::allow)},
      {kNumber, false, want(A::allow), want(A::allow)},
  };
  for (const Case& c : cases) {
    // The last two flags are the same for each row, so url and frame alone decide the outcome.
    const platform::NavigationRequest request{c.url, c.main_frame, true, false};
    EXPECT_EQ(main_navigation_policy(request), c.main) << c.url;
    EXPECT_EQ(webview_navigation_policy(request), c.webview) << c.url;
  }
}

TEST_F(NavigationPolicy, TopDocumentResponses) {
  struct Case {
    std::string url;
    NavigationDecision main, webview;
  };
  // Second stage for what was let through with an unknown frame: the outside page and the number
  // link, both allowed above in that case, get their real decision here.
  const Case cases[] = {
      {"https://outside.example/x", want(A::open_external, "https://outside.example/x"),
       want(A::open_external, "https://outside.example/x")},
      {kNumber, want(A::navigate_main, "", kNumberRoute), want(A::allow)},
      {"https://localhost/next/home", want(A::allow), want(A::allow)},
      {"file:///etc/passwd", want(A::cancel), want(A::cancel)},
      {"not a url", want(A::cancel), want(A::cancel)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(main_response_policy(c.url), c.main) << c.url;
    EXPECT_EQ(webview_response_policy(c.url), c.webview) << c.url;
  }
}

TEST_F(NavigationPolicy, NewWindows) {
  struct Case {
    std::string url;
    NavigationDecision main, viewer;
  };
  // Routes are matched with case: /next/mail gives a route, /next/Mail a plain url. A viewer sends
  // the outside page to the external opener and cancels the other rows, the service's own pages
  // included.
  const Case cases[] = {
      {"https://localhost/next/mail", want(A::navigate_main, "", "/next/mail"), want(A::cancel)},
      // A number link lies outside the app's pages, so it opens in a viewer.
      {kNumber, want(A::open_viewer, kNumber), want(A::cancel)},
      // A service page that is no route is loaded in main as it is.
      {"https://localhost/next/Mail", want(A::navigate_main, "https://localhost/next/Mail"),
       want(A::cancel)},
      {"https://localhost/settings.html", want(A::open_viewer, "https://localhost/settings.html"),
       want(A::cancel)},
      {"https://outside.example/page", want(A::open_external, "https://outside.example/page"),
       want(A::open_external, "https://outside.example/page")},
      {"javascript:alert(1)", want(A::cancel), want(A::cancel)},
      {"https://mail.localhost/inbox", want(A::cancel), want(A::cancel)},
      {"about:blank", want(A::cancel), want(A::cancel)},
      {"", want(A::cancel), want(A::cancel)},
  };
  for (const Case& c : cases) {
    const platform::NewWindowRequest request{c.url, true};
    EXPECT_EQ(main_new_window_policy(request), c.main) << c.url;
    EXPECT_EQ(viewer_new_window_policy(request), c.viewer) << c.url;
    // This policy refuses even the outside page that the other two open externally.
    EXPECT_EQ(deny_new_window(request), want(A::cancel)) << c.url;
  }
}

TEST_F(NavigationPolicy, PermissionAnswers) {
  struct Case {
    PermissionKind kind;
    PermissionAnswer service, other;
  };
  // Away from the service, the three capture kinds are denied outright while notifications are
  // still asked about; the last two kinds are asked about for either origin.
  const Case cases[] = {
      {PermissionKind::microphone, PermissionAnswer::allow, PermissionAnswer::deny},
      {PermissionKind::camera, PermissionAnswer::allow, PermissionAnswer::deny},
      {PermissionKind::display_capture, PermissionAnswer::allow, PermissionAnswer::deny},
      {PermissionKind::notifications, PermissionAnswer::allow, PermissionAnswer::ask},
      {PermissionKind::geolocation, PermissionAnswer::ask, PermissionAnswer::ask},
      {PermissionKind::other, PermissionAnswer::ask, PermissionAnswer::ask},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_permission_hook(c.kind, "https://localhost/next/home"), c.service);
    EXPECT_EQ(window_permission_hook(c.kind, "https://outside.example/"), c.other);
    // An origin that does not parse gets the answer of a foreign one, not of the service.
    EXPECT_EQ(window_permission_hook(c.kind, "not a url"), c.other);
  }
}

}  // namespace
}  // namespace qm::shell
