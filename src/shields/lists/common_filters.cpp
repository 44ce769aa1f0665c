/*
 * Holds a fixed table of filter texts and hands it out as a read-only span; nothing is parsed or
 * matched here. build_common_rules looks up the lines of the ads and privacy lists in it, after
 * cutting spaces and carriage returns from their ends. A text therefore counts only when it equals
 * a whole list line byte for byte, options included: "/gpt.js$script" does not pick up a line
 * "/gpt.js". What is compiled is the line from the list, under the permissions of that list file,
 * so this table adds no rule by itself.
 */
#include "shields/lists/common_filters.h"

#include <array>

namespace qm::shields {

namespace {

// Every filter of EasyList and EasyPrivacy that blocks a request of the page-load corpus, those
// that add the most blocks first. Made again with bench/filters/common_filters_gen when the lists
// or the corpus change much.
constexpr std::array<std::string_view, 50> kCommonFilters = {
    "||g.doubleclick.net^",
    "||bat.bing.com^",
    "||tpc.googlesyndication.com^",
    "||googletagmanager.com^",
    ".google-analytics.com/",
    "||adnxs.com^",
    "||newrelic.com^$third-party",
    "||sentry-cdn.com^$third-party,domain=~sentry.dev|~sentry.io",
    ".prebid.$domain=~prebid.org",
    "/analytics.js/v1/*",
    "/?sentry_key=",
    "||rubiconproject.com^",
    "||nr-data.net^$third-party",
    "&ev=PageView&",
    "||scorecardresearch.com^$third-party",
    "/fbevents.js",
    "://"
    "ads.$~image,~xmlhttprequest,domain=~ads.8designers.com|~ads.ac.uk|~ads.adstream.com.ro|~ads."
    "allegro.pl|~ads.am|~ads.amazon|~ads.apple.com|~ads.atmosphere.copernicus.eu|~ads.axon.ai|~ads."
    "band|~ads.bestprints.biz|~ads.bikepump.com|~ads.brave.com|~ads.buscaempresas.co|~ads.business."
    "bell.ca|~ads.cafebazaar.ir|~ads.chewy.com|~ads.colombiaonline.com|~ads.comeon.com|~ads.cvut."
    "cz|~ads.doordash.com|~ads.dosocial.ge|~ads.dosocial.me|~ads.elevateplatform.co.uk|~ads."
    "ferrarichat.com|~ads.finance|~ads.flytant.com|~ads.fund|~ads.google.cn|~ads.google.com|~ads."
    "gree.net|~ads.gurkerl.at|~ads.harvard.edu|~ads.instacart.com|~ads.jiosaavn.com|~ads.kaipoke."
    "biz|~ads.kifli.hu|~ads.knuspr.de|~ads.listonic.com|~ads.luarmor.net|~ads.magalu.com|~ads."
    "mercadolibre.com.ar|~ads.mercadolibre.com.cl|~ads.mercadolibre.com.co|~ads.mercadolibre.com."
    "ec|~ads.mercadolibre.com.mx|~ads.mercadolibre.com.pe|~ads.mercadolibre.com.ve|~ads."
    "mercadolivre.com.br|~ads.mgid.com|~ads.microsoft.com|~ads.midwayusa.com|~ads.misskey.io|~ads."
    "mobilebet.com|~ads.mojagazetka.com|~ads.msstate.edu|~ads.mst.dk|~ads.mt|~ads.nc|~ads.nipr.ac."
    "jp|~ads.olx.pl|~ads.palmettostatearmory.com|~ads.pinterest.com|~ads.realizeperformance.com|~"
    "ads.remix.es|~ads.rohlik.cz|~ads.rohlik.group|~ads.route.cc|~ads.safi-gmbh.ch|~ads.scotiabank."
    "com|~ads.selfip.com|~ads.shopee.cn|~ads.shopee.co.th|~ads.shopee.com.br|~ads.shopee.com.mx|~"
    "ads.shopee.com.my|~ads.shopee.kr|~ads.shopee.ph|~ads.shopee.pl|~ads.shopee.sg|~ads.shopee.tw|~"
    "ads.shopee.vn|~ads.siriusxmmedia.com|~ads.smartnews.com|~ads.snapchat.com|~ads.socialtheater."
    "com|~ads.sociogram.com|~ads.spotify.com|~ads.studyplus.co.jp|~ads.taboola.com|~ads.tiktok.com|"
    "~ads.tuver.ru|~ads.twitter.com|~ads.typepad.jp|~ads.us.tiktok.com|~ads.viksaffiliates.com|~"
    "ads.vk.com|~ads.vk.ru|~ads.watson.ch|~ads.wildberries.ru|~ads.x.com|~ads.yandex|~reempresa."
    "org",
    "||googlesyndication.com/pagead/",
    "||ads.linkedin.com^",
    "||taboola.com^$third-party",
    "/li.lms-analytics/insight.min.js",
    "/stats.wp.com/*",
    "||segment.io^$third-party",
    "||hotjar.com^$third-party",
    "/beacon.min.js",
    "||s.pinimg.com/ct/core.js",
    "/apstag.js$script",
    "/outbrain.js",
    "||imasdk.googleapis.com^",
    "||google-analytics.com^$script,third-party,xmlhttprequest",
    "||criteo.net^$third-party",
    "||segment.com^$third-party",
    "/gtm.js",
    ".js?id=GTM-",
    "||sentry.io^$third-party",
    "/gpt.js$script",
    "||googlesyndication.com/safeframe/",
    ".facebook.com/tr/$image",
    "||facebook.com/tr/",
    "||pubmatic.com^",
    "||pagead2.googlesyndication.com^",
    "||linkedin.com/collect/",
    "||stats.wp.com^",
    "||cloudflareinsights.com^$third-party",
    "/gtag/js?",
    "&l=dataLayer&cx=c",
    "||amazon-adsystem.com^",
    "||outbrain.com^$third-party",
    "/collect?v=",
    "$ping,third-party",
};

}  // namespace

// The array lives as long as the program, so callers may keep the span and its views without
// copying, as the lookup set in build_common_rules does. Its size, 50, is part of its type: one
// filter more does not compile until the number is raised, and one fewer leaves an empty view at
// the end, which would match blank list lines and set `named` there. Neighbouring literals without
// a comma join into one text, as in the long entry that begins with "://", so a dropped comma
// merges two filters.
std::span<const std::string_view> common_filters() {
  return kCommonFilters;
}

}  // namespace qm::shields
