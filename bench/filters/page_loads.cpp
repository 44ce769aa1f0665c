/*
 * Builds a synthetic stream of web requests, each with its URL, the page it comes from and a
 * resource type, by filling placeholder templates with random text. A generator first invents a
 * fixed population of sites, then writes one page load after another: the document, then a mix of
 * first-party, CDN and third-party resources that name that page as their source. Every draw goes
 * through one random source, so adding, removing or moving a draw changes all that follows it for
 * the same seed. Output stops at the requested count, even in the middle of a page.
 */
#include "page_loads.h"

#include <array>
#include <string_view>

#include "seeded_random.h"

namespace qm::bench {
namespace {

// Placeholders of the path templates: {h8} hex digits, {d6} decimal digits, {a20} letters and
// digits, {w} a word, {slug} words joined by "-", {page} the page URL percent-encoded, {host}
// the page's host, {ts} a millisecond time, {n} a small number.
constexpr std::array<std::string_view, 48> kWords = {
    "city",    "council",  "budget",  "vote",    "summer", "recipe",   "garden",  "review",
    "phone",   "camera",   "travel",  "guide",   "winter", "market",   "energy",  "price",
    "school",  "health",   "study",   "sport",   "final",  "league",   "coach",   "season",
    "music",   "festival", "movie",   "trailer", "cloud",  "server",   "update",  "release",
    "house",   "rent",     "loan",    "bank",    "car",    "electric", "bike",    "route",
    "weather", "storm",    "climate", "science", "space",  "mission",  "history", "museum"};

// Two of these make a site's name, drawn independently, so the same part can come twice and two
// sites can end up with the same domain.
constexpr std::array<std::string_view, 40> kNameParts = {
    "daily",  "metro",  "tech",  "green",  "blue",  "north", "city",  "home",  "trail",  "food",
    "sport",  "gear",   "craft", "market", "news",  "post",  "times", "wire",  "hub",    "lab",
    "studio", "media",  "world", "planet", "river", "stone", "pixel", "cloud", "smart",  "fresh",
    "urban",  "global", "local", "prime",  "star",  "sun",   "wave",  "peak",  "bright", "open"};

// Weighted by repetition: most sites are ".com".
constexpr std::array<std::string_view, 24> kTlds = {
    "com", "com", "com", "com",   "com",   "com", "com",    "com", "com", "com", "org", "org",
    "net", "de",  "de",  "co.uk", "co.uk", "fr",  "com.au", "nl",  "io",  "it",  "es",  "ca"};

// make_site() tests each label once with a 20 percent chance, so a site has two asset hosts on
// average and about one site in nine has none. Code that picks an asset host has to allow for the
// empty list.
constexpr std::array<std::string_view, 10> kAssetLabels = {
    "static", "cdn", "img", "images", "assets", "api", "media", "s", "i", "m"};

// The path is raw template text until expand() fills it, so one entry gives a different URL at
// nearly every use. Both views point at string literals, which outlive the tables.
struct Template {
  std::string_view type;
  std::string_view path;
};

// First-party requests by type, weighted by repetition (images, scripts and calls dominate).
constexpr std::array<Template, 40> kFirstParty = {{
    {"image", "/wp-content/uploads/202{n}/0{n}/{slug}-1024x576.jpg"},
    {"image", "/images/products/{d6}/{slug}_800x800.webp"},
    {"image", "/img/logo.svg"},
    {"image", "/media/{h2}/{h2}/{h32}.jpg?w=640&q=75&auto=format"},
    {"image", "/_next/image?url=%2Fimages%2F{slug}.jpg&w=1080&q=75"},
    {"image", "/assets/icons/{w}.png"},
    {"image", "/thumbs/{d8}/{w}-{w}-320x180.jpg"},
    {"image", "/uploads/avatars/{d6}.jpg?v={d10}"},
    {"image", "/images/banners/{w}_{w}_home.jpg"},
    {"image", "/favicon-32x32.png"},
    {"image", "/content/dam/{w}/{slug}.jpg.transform/w1200/image.jpg"},
    {"image", "/photos/{d4}/{d2}/{slug}.jpeg"},
    {"image", "/static/img/{w}-{h8}.png"},
    {"image", "/wp-content/uploads/202{n}/0{n}/{w}-{d3}x{d3}.png"},
    {"script", "/static/js/main.{h8}.chunk.js"},
    {"script", "/wp-includes/js/jquery/jquery.min.js?ver=3.7.1"},
    {"script", "/assets/application-{h32}.js"},
    {"script", "/_next/static/chunks/pages/{w}-{h16}.js"},
    {"script", "/js/vendor.bundle.js?v=20{d6}"},
    {"script", "/wp-content/plugins/{w}-{w}/assets/js/frontend.min.js?ver={n}.{n}.{n}"},
    {"script", "/static/js/runtime~main.{h8}.js"},
    {"script", "/dist/js/app.js?id={h20}"},
    {"xmlhttprequest", "/api/v1/articles?page={n}&limit=20&sort=recent"},
    {"xmlhttprequest", "/wp-json/wp/v2/posts?per_page=10&_embed=1&categories={d3}"},
    {"xmlhttprequest",
     "/graphql?operationName=Get{w}&variables=%7B%22id%22%3A%22{d8}%22%7D&extensions=%7B%22"
     "persistedQuery%22%3A%7B%22version%22%3A1%2C%22sha256Hash%22%3A%22{h32}{h32}%22%7D%7D"},
    {"xmlhttprequest", "/api/cart/count?_={ts}"},
    {"xmlhttprequest", "/comments/load?post_id={d6}&offset={n}0&order=newest"},
    {"xmlhttprequest", "/api/search/suggest?q={w}+{w}&locale=en-US&limit=8"},
    {"xmlhttprequest", "/session/refresh"},
    {"stylesheet", "/wp-content/themes/{w}/style.css?ver=6.4.{n}"},
    {"stylesheet", "/static/css/main.{h8}.css"},
    {"stylesheet", "/assets/application-{h32}.css"},
    {"font", "/fonts/{w}-regular.woff2"},
    {"font", "/static/media/inter-var.{h8}.woff2"},
    {"ping", "/beacon?e=scroll&p={n}0&t={ts}&sid={a20}"},
    {"media", "/video/{slug}/720p.mp4"},
    {"media", "/media/hls/{h16}/segment_{d3}.ts"},
    {"subdocument", "/embed/widget?id={d6}&theme=light"},
    {"other", "/manifest.json"},
    {"other", "/sw.js"},
}};

// The host can hold placeholders as well as the path: "o{d6}.ingest.sentry.io" becomes something
// like "o482913.ingest.sentry.io". Both therefore have to go through expand().
struct Service {
  std::string_view host;
  Template request;
};

// Third-party services and CDNs that pages load from, weighted by repetition.
constexpr std::array<Service, 64> kServices = {{
    {"www.google-analytics.com",
     {"ping",
      "/g/collect?v=2&tid=G-{A10}&gtm=45je{d5}&_p={d10}&cid={d10}.{d10}&ul=en-us&sr=1920x1080"
      "&_s=1&sid={d10}&sct={n}&seg=1&dl={page}&dt={w}%20{w}&en=page_view"}},
    {"www.google-analytics.com", {"script", "/analytics.js"}},
    {"www.googletagmanager.com", {"script", "/gtm.js?id=GTM-{A7}"}},
    {"www.googletagmanager.com", {"script", "/gtag/js?id=G-{A10}&l=dataLayer&cx=c"}},
    {"securepubads.g.doubleclick.net", {"script", "/tag/js/gpt.js"}},
    {"securepubads.g.doubleclick.net",
     {"xmlhttprequest",
      "/gampad/ads?pvsid={d16}&correlator={d16}&output=ldjh&gdfp_req=1&vrg=202405{d4}"
      "&ptt=17&impl=fifs&iu_parts={d8}%2C{w}%2C{w}&enc_prev_ius=%2F0%2F1%2F2&prev_iu_szs=300x250"
      "&url={page}"}},
    {"pagead2.googlesyndication.com", {"script", "/pagead/js/adsbygoogle.js?client=ca-pub-{d16}"}},
    {"tpc.googlesyndication.com", {"subdocument", "/safeframe/1-0-40/html/container.html"}},
    {"tpc.googlesyndication.com", {"image", "/simgad/{d20}"}},
    {"connect.facebook.net", {"script", "/en_US/fbevents.js"}},
    {"www.facebook.com",
     {"image",
      "/tr/?id={d15}&ev=PageView&dl={page}&rl=&if=false&ts={ts}&sw=1920&sh=1080&v=2.9.156"}},
    {"fonts.googleapis.com",
     {"stylesheet", "/css2?family=Roboto:wght@400;500;700&family=Open+Sans&display=swap"}},
    {"fonts.gstatic.com", {"font", "/s/roboto/v30/KFOmCnqEu92Fr1Mu4mxK{A4}.woff2"}},
    {"fonts.gstatic.com", {"font", "/s/opensans/v40/memvYaGs126MiZpBA-UvWbX2vVnXBbObj2{A6}.woff2"}},
    {"cdnjs.cloudflare.com", {"script", "/ajax/libs/jquery/3.6.0/jquery.min.js"}},
    {"cdnjs.cloudflare.com", {"stylesheet", "/ajax/libs/font-awesome/6.5.1/css/all.min.css"}},
    {"cdn.jsdelivr.net", {"script", "/npm/bootstrap@5.3.0/dist/js/bootstrap.bundle.min.js"}},
    {"cdn.jsdelivr.net", {"script", "/npm/swiper@11/swiper-bundle.min.js"}},
    {"ajax.googleapis.com", {"script", "/ajax/libs/jquery/3.7.1/jquery.min.js"}},
    {"unpkg.com", {"script", "/react-dom@18.2.0/umd/react-dom.production.min.js"}},
    {"code.jquery.com", {"script", "/jquery-3.7.1.min.js"}},
    {"www.youtube.com",
     {"subdocument", "/embed/{A11}?rel=0&enablejsapi=1&origin=https%3A%2F%2F{host}"}},
    {"i.ytimg.com", {"image", "/vi/{A11}/hqdefault.jpg"}},
    {"player.vimeo.com", {"subdocument", "/video/{d9}?h={h10}&badge=0&autopause=0&player_id=0"}},
    {"static.hotjar.com", {"script", "/c/hotjar-{d7}.js?sv=6"}},
    {"sb.scorecardresearch.com",
     {"image", "/p?c1=2&c2={d8}&cv=4.4.0&cj=1&c7={page}&c8={w}&c9=&rn={d13}"}},
    {"cdn.segment.com", {"script", "/analytics.js/v1/{a32}/analytics.min.js"}},
    {"api.segment.io", {"xmlhttprequest", "/v1/t"}},
    {"bat.bing.com", {"script", "/bat.js"}},
    {"bat.bing.com",
     {"image",
      "/action/0?ti={d8}&tm=gtm002&Ver=2&mid={h8}-{h4}-{h4}-{h4}-{h12}&sid={h8}&vid={h8}"
      "&vids=1&msclkid=N&p={page}&r=&lt=1234&evt=pageLoad&sv=1&rn={d6}"}},
    {"static.criteo.net", {"script", "/js/ld/publishertag.prebid.{d3}.js"}},
    {"c.amazon-adsystem.com", {"script", "/aax2/apstag.js"}},
    {"platform.twitter.com", {"script", "/widgets.js"}},
    {"js.stripe.com", {"script", "/v3/"}},
    {"www.gstatic.com", {"script", "/recaptcha/releases/{A20}/recaptcha__en.js"}},
    {"www.google.com", {"script", "/recaptcha/api.js?render=explicit&hl=en"}},
    {"cdn.cookielaw.org", {"script", "/scripttemplates/otSDKStub.js"}},
    {"cdn.cookielaw.org",
     {"xmlhttprequest", "/consent/{h8}-{h4}-{h4}-{h4}-{h12}/{h8}-{h4}-{h4}-{h4}-{h12}/en.json"}},
    {"widget.intercom.io", {"script", "/widget/{a8}"}},
    {"nexus-websocket-a.intercom.io",
     {"other", "/pubsub/5-{a40}?X-Nexus-New-Client=true&X-Nexus-Version=0.14.0"}},
    {"cdn.taboola.com", {"script", "/libtrc/{w}{w}-network/loader.js"}},
    {"widgets.outbrain.com", {"script", "/outbrain.js"}},
    {"s.pinimg.com", {"script", "/ct/core.js"}},
    {"snap.licdn.com", {"script", "/li.lms-analytics/insight.min.js"}},
    {"px.ads.linkedin.com", {"image", "/collect/?pid={d6}&fmt=js&time={ts}&url={page}"}},
    {"js-agent.newrelic.com", {"script", "/nr-spa-1.{d3}.0.min.js"}},
    {"bam.nr-data.net",
     {"xmlhttprequest",
      "/1/{h10}?a={d9}&sa=1&v=1.{d3}.0&t=Unnamed%20Transaction&rst={d4}"
      "&ck=0&s={h16}&ref={page}&af=err,xhr,stn,ins,spa&be={d3}&fe={d4}&dc={d4}"}},
    {"browser.sentry-cdn.com", {"script", "/7.{d2}.0/bundle.tracing.min.js"}},
    {"o{d6}.ingest.sentry.io",
     {"xmlhttprequest",
      "/api/{d7}/envelope/?sentry_key={h32}&sentry_version=7"
      "&sentry_client=sentry.javascript.browser%2F7.{d2}.0"}},
    {"static.cloudflareinsights.com",
     {"script", "/beacon.min.js/v84a3a4012de94ce1a686ba8c167c359c1696973893317"}},
    {"cdn.shopify.com", {"image", "/s/files/1/{d4}/{d4}/products/{slug}_600x.jpg?v={d10}"}},
    {"i0.wp.com",
     {"image", "/{host}/wp-content/uploads/202{n}/0{n}/{slug}.jpg?resize=750%2C500&ssl=1"}},
    {"stats.wp.com", {"script", "/e-20{d2}{n}.js"}},
    {"secure.gravatar.com", {"image", "/avatar/{h32}?s=96&d=mm&r=g"}},
    {"maps.googleapis.com",
     {"script", "/maps/api/js?key=AIza{A35}&libraries=places&callback=initMap"}},
    {"use.typekit.net", {"stylesheet", "/{a7}.css"}},
    {"kit.fontawesome.com", {"script", "/{h10}.js"}},
    {"imasdk.googleapis.com", {"script", "/js/sdkloader/ima3.js"}},
    {"vod-progressive.akamaized.net",
     {"media", "/exp=1716{d6}~acl=%2Fvimeo-prod%2F{d9}/{slug}.mp4"}},
    {"ib.adnxs.com", {"xmlhttprequest", "/ut/v3/prebid"}},
    {"fastlane.rubiconproject.com",
     {"xmlhttprequest",
      "/a/api/fastlane.json?account_id={d5}&site_id={d6}&zone_id={d7}&size_id=15"
      "&p_screen_res=1920x1080&rp_floor=0.01&tk_flint=pbjs_lite_v8.{d2}.0"}},
    {"ads.pubmatic.com", {"script", "/AdServer/js/pwt/{d6}/{d4}/pwt.js"}},
    {"cdn.onesignal.com", {"script", "/sdks/web/v16/OneSignalSDK.page.js"}},
    {"www.paypal.com",
     {"subdocument",
      "/smart/buttons?style.layout=vertical&sdkVersion=5.0.4"
      "&env=production&sessionID=uid_{h10}_{a12}"}},
}};

// Tracking parameters as sites and campaigns append them.
constexpr std::array<std::string_view, 14> kTracking = {
    "utm_source=newsletter&utm_medium=email&utm_campaign={w}_{w}_20{d2}",
    "utm_source=facebook&utm_medium=social&utm_campaign={w}&utm_content={a8}",
    "fbclid=IwAR{A60}",
    "gclid=Cj0KCQjw{A80}",
    "mc_cid={h10}&mc_eid={h10}",
    "_ga=2.{d9}.{d10}-{d10}.{d10}",
    "msclkid={h32}",
    "_hsenc=p2ANqtz-{A60}&_hsmi={d9}",
    "igshid={A24}",
    "yclid={d18}",
    "ref_src=twsrc%5Etfw",
    "ttclid={A40}",
    "srsltid=AfmBOo{A40}",
    "utm_source=google&utm_medium=cpc&utm_campaign={d10}&gad_source=1&gclid=EAIaIQ{A60}",
};

// The chance is drawn once for the page URL and once more for each resource URL. A tagged page
// also passes its parameters on, as the source of its resources and wherever a template embeds
// {page}.
constexpr unsigned kTrackingPercent = 13;

// Built once by make_site() and only read afterwards. page_host and the asset hosts share the
// domain, while cdn_host lies on another domain, which makes its requests third-party although the
// content is the site's.
struct Site {
  std::string domain;
  std::string page_host;
  std::vector<std::string> asset_hosts;  // the site's own, first-party
  std::string cdn_host;                  // the site's content on a CDN's domain, or ""
};

class Generator {
 public:
  // The sites take the first draws from the seed, so changing their number, or the draws in
  // make_site(), changes every page load too. page_load() takes a site modulo the size of this
  // list, which must not be empty.
  explicit Generator(std::uint64_t seed) : random_(seed) {
    for (int n = 0; n < 300; ++n) sites_.push_back(make_site());
  }

  // Appends one document and its resources, stopping early once out holds count entries. About
  // half the resources are first-party. The other half are third-party services, except that a
  // site with a CDN host sends a fifth of that half, a tenth of the total, to its CDN.
  void page_load(std::vector<PageRequest>& out, std::size_t count) {
    const Site& site = sites_[random_.next() % sites_.size()];
    // The page argument is empty because the page's URL is only now being made, so a {page}
    // placeholder in a page path would expand to nothing.
    std::string page = "https://" + site.page_host + expand(page_path(), site, "");
    // This has to happen before the resources are made: they take the final URL as their source
    // and as the text for {page}.
    if (random_.percent(kTrackingPercent)) page = with_tracking(page, site, "");
    // A document is its own source. It is pushed directly and not through add(), which would draw
    // for tracking parameters a second time.
    if (out.size() < count) out.push_back({page, page, "document"});
    const unsigned resources = random_.range(15, 70);
    for (unsigned n = 0; n < resources && out.size() < count; ++n) {
      if (random_.percent(50)) {
        const Template& t = kFirstParty[random_.next() % kFirstParty.size()];
        // Testing for an empty list before the last branch keeps the modulo there from dividing by
        // zero. A site with asset hosts serves about 40 percent of its first-party resources from
        // them.
        const std::string& host = random_.percent(60) || site.asset_hosts.empty()
                                      ? site.page_host
                                      : site.asset_hosts[random_.next() % site.asset_hosts.size()];
        add(out, count, site, "https://" + host + expand(t.path, site, page), page, t.type);
      } else if (!site.cdn_host.empty() && random_.percent(20)) {
        // The 14 image templates must stay together at the front of kFirstParty. An image added
        // further down would never come from a CDN, and another type inserted among them would.
        const Template& t = kFirstParty[random_.next() % 14];  // images
        add(out, count, site, "https://" + site.cdn_host + expand(t.path, site, page), page,
            t.type);
      } else {
        const Service& s = kServices[random_.next() % kServices.size()];
        std::string scheme = s.host.starts_with("nexus-websocket") ? "wss://" : "https://";
        std::string type(s.request.type);
        if (scheme == "wss://") type = "other";
        add(out, count, site,
            scheme + expand(s.host, site, page) + expand(s.request.path, site, page), page, type);
      }
    }
  }

 private:
  // Takes url by value so that it can be extended and then moved into the list. The tracking draw
  // comes after the template is expanded, so the parameters land behind any query the template
  // already has.
  void add(std::vector<PageRequest>& out, std::size_t count, const Site& site, std::string url,
           const std::string& source, std::string_view type) {
    if (out.size() >= count) return;
    if (random_.percent(kTrackingPercent)) url = with_tracking(url, site, source);
    out.push_back({std::move(url), source, std::string(type)});
  }

  std::string_view page_path() {
    static constexpr std::array<std::string_view, 8> kPages = {
        "/",
        "/{w}/202{n}/0{n}/{d2}/{slug}/",
        "/news/{w}/{slug}-{d8}",
        "/products/{slug}-p{d6}.html",
        "/search?q={w}+{w}&page={n}",
        "/article/{d8}?ref=home",
        "/{w}/{w}/{slug}.html",
        "/blog/{slug}",
    };
    return random_.pick(kPages);
  }

  // The separator depends on whether the URL already has a query: "/favicon-32x32.png" gets
  // "?igshid=...", while "/api/cart/count?_=17..." gets "&igshid=...". Appending at the end works
  // because no template has a "#" fragment. A "?" from an embedded page URL can't mislead the
  // search, as it is encoded to "%3F".
  std::string with_tracking(const std::string& url, const Site& site, const std::string& page) {
    const char* join = url.find('?') == std::string::npos ? "?" : "&";
    return url + join + expand(random_.pick(kTracking), site, page);
  }

  std::string word() { return std::string(random_.pick(kWords)); }

  // The name is two parts, sometimes with a hyphen between them and a number behind, as in
  // "daily-gear42". The domain adds the ending to it, and the CDN hosts below reuse the bare name
  // without that ending.
  Site make_site() {
    Site s;
    std::string name(random_.pick(kNameParts));
    if (random_.percent(15)) name += '-';
    name += random_.pick(kNameParts);
    if (random_.percent(10)) name += std::to_string(random_.range(1, 99));
    s.domain = name + "." + std::string(random_.pick(kTlds));
    s.page_host = random_.percent(80) ? "www." + s.domain : s.domain;
    for (std::string_view label : kAssetLabels) {
      if (random_.percent(20)) s.asset_hosts.push_back(std::string(label) + "." + s.domain);
    }
    // Values 0 to 4 give the site a CDN host and the others leave it empty, which page_load()
    // reads as having no CDN. Two of the values share the first form, so it is twice as common as
    // each of the others.
    switch (random_.range(0, 9)) {
      case 0:
      case 1:
        // Unlike the other forms, this host is random letters and digits and shows nothing of the
        // site's name.
        s.cdn_host = "d" + chars("abcdefghijklmnopqrstuvwxyz0123456789", 13) + ".cloudfront.net";
        break;
      case 2:
        s.cdn_host = name + ".b-cdn.net";
        break;
      case 3:
        s.cdn_host = name + "-cdn.azureedge.net";
        break;
      case 4:
        s.cdn_host = "cdn." + name + ".akamaized.net";
        break;
      default:
        break;
    }
    return s;
  }

  // Draws n characters independently, so they can repeat; n of 0 gives an empty string. The
  // alphabet must not be empty, because its size is the divisor.
  std::string chars(std::string_view alphabet, unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += alphabet[random_.next() % alphabet.size()];
    return out;
  }

  // Keeps only letters, digits and "-._~", so a whole URL can sit inside one query value without
  // its "&" or "=" splitting the outer query. An existing escape is encoded again: "%5E" becomes
  // "%255E", and one decoding gives the original back.
  static std::string percent_encoded(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : url) {
      // Where char is signed, a byte above 127 would be negative and index outside kHex; the cast
      // keeps both halves between 0 and 15.
      const auto u = static_cast<unsigned char>(c);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '~') {
        out += c;
      } else {
        out += '%';
        // The high half comes first: "/" is 0x2F, so 2 and then 15 give "%2F".
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
    }
    return out;
  }

  // Copies the text and replaces each {key} from left to right, drawing afresh each time, so two
  // {w} in one template usually differ. Inserted text is not scanned again. Each "{" needs a
  // closing "}" and at least one character between them, and an unknown key is dropped without a
  // message. In "/products/{slug}-p{d6}.html" the literal pieces "/products/", "-p" and ".html"
  // are kept around the words and the six digits.
  std::string expand(std::string_view text, const Site& site, const std::string& page) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t open = text.find('{', at);
      if (open == std::string_view::npos) break;
      std::size_t close = text.find('}', open);
      out += text.substr(at, open - at);
      std::string_view key = text.substr(open + 1, close - open - 1);
      at = close + 1;
      unsigned n = 0;
      // Reads the length after the key's first letter: for "d16", n goes from 0 to 1 and then to
      // 16. Keys without digits leave it at 0.
      for (char c : key.substr(1)) {
        if (c >= '0' && c <= '9') n = n * 10 + static_cast<unsigned>(c - '0');
      }
      // Whole names are compared before first letters. If the 'h' test came first, {host} would
      // count as hex digits of length 0 and vanish from the URL.
      if (key == "w") {
        out += word();
      } else if (key == "slug") {
        out += word();
        // Each further word brings its own hyphen, so the slug never ends in one.
        for (unsigned i = random_.range(2, 6); i > 0; --i) out += "-" + word();
      } else if (key == "page") {
        out += percent_encoded(page);
      } else if (key == "host") {
        out += site.page_host;
      } else if (key == "ts") {
        // "17" and 11 digits make 13, the length of a present-day Unix time in milliseconds. The
        // values are random and don't rise from one request to the next.
        out += "17" + chars("0123456789", 11);
      } else if (key == "n") {
        out += std::to_string(random_.range(1, 9));
      } else if (key[0] == 'h') {
        out += chars("0123456789abcdef", n);
      } else if (key[0] == 'd') {
        out += chars("0123456789", n);
      } else if (key[0] == 'a') {
        out += chars("abcdefghijklmnopqrstuvwxyz0123456789", n);
      } else if (key[0] == 'A') {
        // These 64 characters are those of URL-safe base64, so the identifiers need no
        // percent-encoding.
        out += chars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-", n);
      }
    }
    // Adds what follows the last placeholder, or the whole text if it has none. When a placeholder
    // ends the text, at equals its size and substr gives an empty view.
    out += text.substr(at);
    return out;
  }

  Random random_;
  // Never changed after the constructor, so the reference page_load() holds to one of its entries
  // stays valid.
  std::vector<Site> sites_;
};

}  // namespace

// Returns exactly count requests, the last page load being cut off if need be. The loop ends
// because each call adds at least the document while there is room. A count of 0 gives an empty
// list.
std::vector<PageRequest> make_page_loads(std::size_t count, std::uint64_t seed) {
  Generator generator(seed);
  std::vector<PageRequest> out;
  out.reserve(count);
  while (out.size() < count) generator.page_load(out, count);
  return out;
}

}  // namespace qm::bench
