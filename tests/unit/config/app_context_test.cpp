/*
 * Checks the application context and what is derived from it: identity, content policy, plugin
 * settings, desktop names and per-user folders. It also checks the helper that builds the context
 * on a thread of its own with a large stack. Thread creation, building, error output and exit are
 * hooks there, so failures can be staged without ending the test process. The folder lookup
 * likewise takes its environment as a function, which leaves the real variables untouched.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "config/app_folders.h"
#include "config/context_thread.h"

namespace qm::config {
namespace {

TEST(AppContext, IdentityPolicyAndSettings) {
  const AppContext ctx = build_context(builtin_assets());
  const AppConfig& c = ctx.config;
  EXPECT_EQ(c.product_name, "Quillmark");
  EXPECT_EQ(c.version, "1.4.3");
  EXPECT_EQ(c.identifier, "com.quillmark.desktop");
  EXPECT_EQ(c.identifier.size(), 21u);
  EXPECT_EQ(c.csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
            "script-src 'self'; connect-src 'self' https://localhost");
  EXPECT_EQ(c.capabilities,
            (std::vector<std::string>{"remote-quillmark", "quick-window", "doc-window", "doc-tabs",
                                      "engine-pack", "browser-chrome", "browser-pages"}));
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_EQ(c.deep_link.desktop_schemes, std::vector<std::string>{"quillmark"});
  EXPECT_EQ(c.updater.endpoints, std::vector<std::string>{"https://localhost/desktop/latest.json"});
  // The public key is spliced in from the configuration, so this pins the layout and order of the
  // JSON while the key can change freely.
  EXPECT_EQ(plugin_settings_json(c),
            "{\"deep-link\":{\"desktop\":{\"schemes\":[\"quillmark\"]}},\"updater\":{\"endpoints\":"
            "[\"https://localhost/desktop/latest.json\"],\"pubkey\":\"" +
                c.updater.pubkey + "\",\"windows\":{\"installMode\":\"passive\"}}}");

  EXPECT_EQ(ctx.package_info.name, "Quillmark");
  EXPECT_EQ(ctx.package_info.version.major, 1u);
  EXPECT_EQ(ctx.package_info.version.minor, 4u);
  EXPECT_EQ(ctx.package_info.version.patch, 3u);
  EXPECT_EQ(ctx.package_info.package_name, "quillmark-desktop");
  EXPECT_EQ(ctx.package_info.description, "Quillmark desktop app");

  ASSERT_TRUE(ctx.default_window_icon);
  const std::vector<std::uint8_t> png_magic = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Must stop the test on failure: std::equal below reads as many icon bytes as the signature has,
  // and a shorter icon would be read past its end.
  ASSERT_GT(ctx.default_window_icon->size(), png_magic.size());
  EXPECT_TRUE(std::equal(png_magic.begin(), png_magic.end(), ctx.default_window_icon->begin()));

  // Exact counts, so adding or removing an entry in either table has to be matched here.
  EXPECT_EQ(ctx.access_table.size(), 37u);
  ASSERT_EQ(ctx.permission_catalogue.count("__app-acl__"), 1u);
  EXPECT_EQ(ctx.permission_catalogue.at("__app-acl__").size(), 74u);
  EXPECT_TRUE(ctx.assets.get_asset("/index.html"));
}

// The desktop facilities are named from the context's configuration alone.
TEST(AppContext, DesktopIdentityIsTheConfigurations) {
  // A changed copy of the configuration. If desktop_identity took a name from a constant instead
  // of its argument, the "Other" values below would not come back.
  AppConfig c = app_config();
  EXPECT_EQ(c.identifier, build_context(builtin_assets()).config.identifier);
  c.identifier = "org.example.Other";
  c.product_name = "Other";
  c.deep_link.desktop_schemes = {"other", "other-mail"};
  const platform::DesktopIdentity id = desktop_identity(c);
  EXPECT_EQ(id.id, "org.example.Other");
  EXPECT_EQ(id.name, "Other");
  EXPECT_EQ(id.link_schemes, (std::vector<std::string>{"other", "other-mail"}));
}

TEST(AppContext, PolicyJoinsTheOriginWithoutASlash) {
  EXPECT_EQ(app_csp("https://example.test"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
            "script-src 'self'; connect-src 'self' https://example.test");
}

TEST(SemVer, StrictForm) {
  const auto v = parse_semver("10.20.30-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->patch, 30u);
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build_metadata, "build.5");
  // Exactly three numeric parts are needed, without leading zeros. That holds for numeric
  // pre-release parts too, so "1.2.3-01" fails, and empty parts as in "1.2.3-" or "1.2.3-a..b" are
  // refused.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3+", "1..3", "-1.2.3", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  // The leading zero is allowed here because "0a" contains a letter and so is not a number.
  EXPECT_TRUE(parse_semver("1.2.3-0a"));
}

TEST(ContextThread, BuildsOnAThreadWithAnEightMiBStack) {
  std::size_t stack = 0;
  ContextThreadHooks hooks;
  // Measures the stack from inside the build, on the thread that runs it, then builds as usual. If
  // the attributes cannot be read, stack stays 0 and the size check at the end fails.
  hooks.build = [&](AssetTable assets) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return build_context(std::move(assets));
  };
  hooks.exit = [](int code) { FAIL() << "exit " << code; };
  const auto ctx = build_context_on_thread(builtin_assets(), hooks);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->config.identifier, "com.quillmark.desktop");
  // At least, not equal, since the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, kContextThreadStack);
}

TEST(ContextThread, FailuresExitWith101AndAMessage) {
  struct Case {
    const char* what;
    bool thread_fails;
    const char* line;
  };
  const Case cases[] = {
      {"thread cannot be created", true, "unable to create thread with 8MiB stack\n"},
      {"build fails", false, "error while building the application context: no memory\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    // Stays -1 if the exit hook is never called, which the check for 101 then catches.
    int code = -1;
    ContextThreadHooks hooks;
    hooks.err = &err;
    // Unlike a real exit this hook returns, so build_context_on_thread carries on after it and
    // must still hand back an empty result.
    hooks.exit = [&](int v) { code = v; };
    if (c.thread_fails) {
      hooks.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
        return EAGAIN;
      };
    } else {
      // The exception is thrown on the built thread's side and must be caught there; its text ends
      // up in the message after the colon.
      hooks.build = [](AssetTable) -> AppContext { throw std::runtime_error("no memory"); };
    }
    EXPECT_FALSE(build_context_on_thread(builtin_assets(), hooks)) << c.what;
    EXPECT_EQ(code, 101) << c.what;
    EXPECT_EQ(err.str(), c.line) << c.what;
  }
}

TEST(AppFolders, FreedesktopBaseFolders) {
  struct Case {
    const char* config_home;
    const char* data_home;
    const char* home;
    const char* config;
    const char* data;
  };
  // A base folder counts only if it is an absolute path: "relative" and "" both fall back to the
  // one under HOME. In the last row the config folder could be found but the data folder could
  // not, and then there is no result at all rather than half of one.
  const Case cases[] = {
      {"/x/cfg", "/x/data", "/home/u", "/x/cfg/com.quillmark.desktop",
       "/x/data/com.quillmark.desktop"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/com.quillmark.desktop",
       "/home/u/.local/share/com.quillmark.desktop"},
      {"relative", "", "/home/u", "/home/u/.config/com.quillmark.desktop",
       "/home/u/.local/share/com.quillmark.desktop"},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
      {"/x/cfg", nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto folders = app_folders([&](const char* name) -> const char* {
      const std::string n = name;
      if (n == "XDG_CONFIG_HOME") return c.config_home;
      if (n == "XDG_DATA_HOME") return c.data_home;
      if (n == "HOME") return c.home;
      return nullptr;
    });
    if (!c.config) {
      EXPECT_FALSE(folders);
      continue;
    }
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->config, c.config);
    EXPECT_EQ(folders->data, c.data);
    // Both data folders are the same path here; there is no separate variable for local data.
    EXPECT_EQ(folders->local_data, c.data);
  }
}

}  // namespace
}  // namespace qm::config
