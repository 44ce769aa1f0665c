#pragma once

#include <optional>
#include <string>

#include "browser/state/tab_event_sink.h"

namespace qm::testing {

// A tab event sink for windows and tabs made before the sink that takes their events (the
// program's wiring, built later by a test): until `to` is set, events go to the stand-in.
struct ForwardTabEvents final : browser::TabEventSink {
  // Declared before `to`, whose initial value is its address.
  browser::NoTabEvents none;
  // Not owned: the sink set here must outlive the events, or `to` must be pointed elsewhere first.
  // It is a plain pointer with no lock, so set it while no other thread is delivering events. A
  // copy of this struct would keep the pointer of its source.
  browser::TabEventSink* to = &none;

  platform::NavigationDecision navigation(const std::string& tab,
                                          const platform::NavigationRequest& r) override {
    return to->navigation(tab, r);
  }
  std::optional<platform::NewWindowTarget> new_window(
      const std::string& tab, const platform::NewWindowRequest& r) override {
    return to->new_window(tab, r);
  }
  platform::NavigationDecision main_frame_response(const std::string& tab,
                                                   const std::string& url) override {
    return to->main_frame_response(tab, url);
  }
  void load_started(const std::string& tab, const std::string& url) override {
    to->load_started(tab, url);
  }
  void load_redirected(const std::string& tab, const std::string& url) override {
    to->load_redirected(tab, url);
  }
  void load_finished(const std::string& tab, const std::string& url) override {
    to->load_finished(tab, url);
  }
  void load_failed(const std::string& tab, const std::string& url) override {
    to->load_failed(tab, url);
  }
  std::optional<std::string> download_started(const std::string& tab,
                                              const platform::DownloadStart& s) override {
    return to->download_started(tab, s);
  }
  void download_progress(const std::string& tab, const platform::DownloadProgress& p) override {
    to->download_progress(tab, p);
  }
  void download_done(const std::string& tab, const platform::DownloadDone& d) override {
    to->download_done(tab, d);
  }
  platform::PermissionAnswer permission(const std::string& tab, platform::PermissionKind kind,
                                        const std::string& page_url) override {
    return to->permission(tab, kind, page_url);
  }
};

}  // namespace qm::testing
