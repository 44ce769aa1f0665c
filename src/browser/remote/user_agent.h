#pragma once

namespace qm::browser {

// The desktop Safari user agent that tabs, pop-ups, download retries and page fetches send:
// sites serve it their desktop pages.
inline constexpr char kDesktopUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

}  // namespace qm::browser
