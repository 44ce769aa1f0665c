#pragma once

#include <cstddef>
#include <optional>

#include "util/url.h"

namespace qm::shields {

struct EngineSet;

// Redirect pages nest at most this deep before the rest of cleaning goes on with what is left;
// URLs longer than the cap are left alone. A page could otherwise hand the policy megabytes of
// nested wrappers to unwrap on the UI thread.
inline constexpr int kMaxUnwrapLevels = 8;
inline constexpr std::size_t kMaxCleanedUrlBytes = 32 * 1024;

// The first wrapper row's destination: an http(s) URL inside the query; none when no row
// unwraps the URL.
std::optional<util::Url> unwrap_redirect(const util::Url& url);

// The URL without tracking parameters; none when it has none. The remaining pairs are written
// again by the form serializer; the fragment stays.
std::optional<util::Url> strip_tracking_params(const util::Url& url);

// The cleaned navigation URL, or none when cleaning changes nothing: redirect pages unwrapped,
// then tracking parameters removed, then the first rewrite of the `privacy` engine, else of the
// `ads` engine (none skips that step). A URL without a host is never cleaned.
std::optional<util::Url> clean_navigation_url(const util::Url& url, const EngineSet* engines);

}  // namespace qm::shields
