// The browser's UI logic shared by the chrome page and the internal pages: the texts in three
// languages and small pure functions. No page access, no commands: it also runs in a bare
// script context (tests load it there).
var QMB = (function () {
  'use strict';

  // Only the custom scheme is the app origin; http(s) hosts of that name are ordinary pages.
  var APP_PAGE = /^qmapp:\/\/localhost\/browser\/([a-z]+)\.html(?:[?#]|$)/;
  var PAGES = ['newtab', 'history', 'bookmarks', 'downloads', 'settings', 'source'];
  var own = Object.prototype.hasOwnProperty;

  var texts = {
    en: {
      newTab: "New Tab",
      search: "Search Quillmark or type a web address",
      searchWith: "Search with",
      back: "Back",
      forward: "Forward",
      reload: "Reload",
      stop: "Stop",
      bookmark: "Bookmark this page",
      bookmarked: "Remove bookmark",
      shields: "Shields",
      shieldsUp: "Shields are up",
      shieldsDown: "Shields are down for this site",
      adsBlocked: "Ads blocked",
      trackersBlocked: "Trackers blocked",
      timeSaved: "Time saved",
      standard: "Standard",
      aggressive: "Aggressive",
      off: "Off",
      adsTrackers: "Ads and trackers",
      cookies: "Cookies",
      cookies3p: "Block third-party cookies",
      cookiesAll: "Block all cookies",
      fingerprinting: "Block fingerprinting",
      scripts: "Block scripts",
      report: "Report a broken site",
      reportNote: "What is broken? (optional, no page content is sent)",
      send: "Send",
      sent: "Thanks, reported.",
      menuNewWindow: "New window",
      menuPrivate: "New private window",
      menuHistory: "History",
      menuBookmarks: "Bookmarks",
      menuDownloads: "Downloads",
      menuFind: "Find in page",
      menuZoom: "Zoom",
      menuPrint: "Print",
      menuSource: "View source",
      menuSettings: "Settings",
      menuFullscreen: "Full screen",
      menuReopen: "Reopen closed tab",
      menuDevtools: "Developer tools",
      menu: "Menu",
      find: "Find in page",
      matches: "matches",
      noMatches: "No matches",
      close: "Close",
      allow: "Allow",
      block: "Block",
      wantsTo: "wants to use your",
      camera: "camera",
      microphone: "microphone",
      display: "screen",
      geolocation: "location",
      notifications: "notifications",
      private: "Private",
      privateNote: "Private window: history, cookies and site data from this window are not kept.",
      tabSearch: "Search tabs",
      closeOthers: "Close other tabs",
      pin: "Pin tab",
      unpin: "Unpin tab",
      closeTab: "Close tab",
      secure: "Connection is secure",
      insecure: "Connection is not secure",
      today: "Today",
      shortcuts: "Shortcuts",
      imageOfDay: "Image of the day",
      history: "History",
      bookmarks: "Bookmarks",
      downloads: "Downloads",
      settings: "Settings",
      clear: "Clear",
      clearHistory: "Clear history",
      searchHistory: "Search history",
      open: "Open",
      showInFinder: "Show in folder",
      remove: "Remove",
      noDownloads: "No downloads yet",
      noHistory: "No history",
      bookmarksBar: "Bookmarks bar",
      otherBookmarks: "Other bookmarks",
      addFolder: "Add folder",
      addBookmark: "Add bookmark",
      name: "Name",
      address: "Address",
      language: "Language",
      searchEngine: "Search engine",
      suggestions: "Show search suggestions",
      showBar: "Show bookmarks bar",
      httpsUpgrade: "Upgrade connections to HTTPS",
      shieldsDefault: "Shields default",
      defaultBrowser: "Default browser",
      makeDefault: "Set as default browser",
      isDefault: "Quillmark Browser is your default browser",
      importTitle: "Import from another browser",
      importDesc: "Bookmarks, history and open tabs",
      importNote: "Passwords are never read. Use the other browser's export for those.",
      importHtml: "Bookmarks HTML file",
      importBtn: "Import",
      importing: "Importing…",
      imported: "From {s}: {b} bookmarks, {h} history entries, {t} tabs.",
      notFound: "Not found on this computer",
      retry: "Retry",
      drmText: "Protected video on this site may not play here.",
      openSafari: "Open in default browser",
      dismiss: "Dismiss",
      openInDocs: "Open in Docs",
      privacyData: "Privacy and data",
      clearCookies: "Clear cookies and site data",
      clearAll: "Clear everything",
      sitePerms: "Site settings",
      lists: "Filter lists",
      licences: "Open-source licences",
      passwords: "Passwords",
      passwordsNote: "Passwords are not saved by Quillmark Browser.",
      downloading: "Downloading",
      done: "Done",
      failed: "Failed",
      downloadBlocked: "Blocked: the page started more downloads by itself",
      downloadNoName: "Not saved: every name for this file in the folder is taken",
      source: "Source",
      loading: "Loading…",
      reset: "Reset",
      statsLocal: "Counted on this device only.",
      sitesNone: "No site has custom settings.",
    },
    ne: {
      newTab: "नयाँ ट्याब",
      search: "क्विलमार्कमा खोज्नुहोस् वा वेब ठेगाना टाइप गर्नुहोस्",
      searchWith: "खोज्ने माध्यम:",
      back: "पछाडि",
      forward: "अगाडि",
      reload: "फेरि लोड गर्नुहोस्",
      stop: "रोक्नुहोस्",
      bookmark: "यो पृष्ठ बुकमार्क गर्नुहोस्",
      bookmarked: "बुकमार्क हटाउनुहोस्",
      shields: "शिल्ड",
      shieldsUp: "शिल्ड सक्रिय छन्",
      shieldsDown: "यो साइटका लागि शिल्ड बन्द छन्",
      adsBlocked: "रोकिएका विज्ञापन",
      trackersBlocked: "रोकिएका ट्र्याकर",
      timeSaved: "बचेको समय",
      standard: "मानक",
      aggressive: "कडा",
      off: "बन्द",
      adsTrackers: "विज्ञापन र ट्र्याकर",
      cookies: "कुकीहरू",
      cookies3p: "तेस्रो पक्षका कुकीहरू रोक्नुहोस्",
      cookiesAll: "सबै कुकीहरू रोक्नुहोस्",
      fingerprinting: "फिंगरप्रिन्टिङ रोक्नुहोस्",
      scripts: "स्क्रिप्टहरू रोक्नुहोस्",
      report: "नचलेको साइट रिपोर्ट गर्नुहोस्",
      reportNote: "के बिग्रिएको छ? (ऐच्छिक, पृष्ठको कुनै सामग्री पठाइँदैन)",
      send: "पठाउनुहोस्",
      sent: "धन्यवाद, रिपोर्ट गरियो।",
      menuNewWindow: "नयाँ विन्डो",
      menuPrivate: "नयाँ निजी विन्डो",
      menuHistory: "इतिहास",
      menuBookmarks: "बुकमार्कहरू",
      menuDownloads: "डाउनलोडहरू",
      menuFind: "पृष्ठमा खोज्नुहोस्",
      menuZoom: "जुम",
      menuPrint: "प्रिन्ट गर्नुहोस्",
      menuSource: "स्रोत हेर्नुहोस्",
      menuSettings: "सेटिङहरू",
      menuFullscreen: "पूरा स्क्रिन",
      menuReopen: "बन्द गरिएको ट्याब फेरि खोल्नुहोस्",
      menuDevtools: "डेभलपर उपकरणहरू",
      menu: "मेनु",
      find: "पृष्ठमा खोज्नुहोस्",
      matches: "मिल्दा नतिजा",
      noMatches: "कुनै मिल्दो नतिजा छैन",
      close: "बन्द गर्नुहोस्",
      allow: "अनुमति दिनुहोस्",
      block: "रोक्नुहोस्",
      wantsTo: "यसको प्रयोग गर्न चाहन्छ:",
      camera: "क्यामेरा",
      microphone: "माइक्रोफोन",
      display: "स्क्रिन",
      geolocation: "स्थान",
      notifications: "सूचनाहरू",
      private: "निजी",
      privateNote: "निजी विन्डो: यो विन्डोको इतिहास, कुकीहरू र साइट डेटा राखिँदैन।",
      tabSearch: "ट्याबहरू खोज्नुहोस्",
      closeOthers: "अरू ट्याबहरू बन्द गर्नुहोस्",
      pin: "ट्याब पिन गर्नुहोस्",
      unpin: "ट्याब अनपिन गर्नुहोस्",
      closeTab: "ट्याब बन्द गर्नुहोस्",
      secure: "जडान सुरक्षित छ",
      insecure: "जडान सुरक्षित छैन",
      today: "आज",
      shortcuts: "सर्टकटहरू",
      imageOfDay: "आजको तस्बिर",
      history: "इतिहास",
      bookmarks: "बुकमार्कहरू",
      downloads: "डाउनलोडहरू",
      settings: "सेटिङहरू",
      clear: "मेटाउनुहोस्",
      clearHistory: "इतिहास मेटाउनुहोस्",
      searchHistory: "इतिहासमा खोज्नुहोस्",
      open: "खोल्नुहोस्",
      showInFinder: "फोल्डरमा देखाउनुहोस्",
      remove: "हटाउनुहोस्",
      noDownloads: "अहिलेसम्म कुनै डाउनलोड छैन",
      noHistory: "कुनै इतिहास छैन",
      bookmarksBar: "बुकमार्क पट्टी",
      otherBookmarks: "अन्य बुकमार्कहरू",
      addFolder: "फोल्डर थप्नुहोस्",
      addBookmark: "बुकमार्क थप्नुहोस्",
      name: "नाम",
      address: "ठेगाना",
      language: "भाषा",
      searchEngine: "खोज इन्जिन",
      suggestions: "खोज सुझावहरू देखाउनुहोस्",
      showBar: "बुकमार्क पट्टी देखाउनुहोस्",
      httpsUpgrade: "जडानहरूलाई HTTPS मा स्तरोन्नति गर्नुहोस्",
      shieldsDefault: "शिल्डको पूर्वनिर्धारित स्तर",
      defaultBrowser: "पूर्वनिर्धारित ब्राउजर",
      makeDefault: "पूर्वनिर्धारित ब्राउजर बनाउनुहोस्",
      isDefault: "क्विलमार्क ब्राउजर तपाईंको पूर्वनिर्धारित ब्राउजर हो",
      importTitle: "अर्को ब्राउजरबाट आयात गर्नुहोस्",
      importDesc: "बुकमार्क, इतिहास र खुला ट्याबहरू",
      importNote: "पासवर्डहरू कहिल्यै पढिँदैनन्। तिनका लागि अर्को ब्राउजरको निर्यात प्रयोग गर्नुहोस्।",
      importHtml: "बुकमार्क HTML फाइल",
      importBtn: "आयात गर्नुहोस्",
      importing: "आयात हुँदैछ…",
      imported: "{s} बाट: {b} बुकमार्क, {h} इतिहास प्रविष्टि, {t} ट्याब।",
      notFound: "यो कम्प्युटरमा फेला परेन",
      retry: "फेरि प्रयास गर्नुहोस्",
      drmText: "यो साइटको सुरक्षित भिडियो यहाँ नचल्न सक्छ।",
      openSafari: "पूर्वनिर्धारित ब्राउजरमा खोल्नुहोस्",
      dismiss: "बेवास्ता गर्नुहोस्",
      openInDocs: "डक्समा खोल्नुहोस्",
      privacyData: "गोपनीयता र डेटा",
      clearCookies: "कुकीहरू र साइट डेटा मेटाउनुहोस्",
      clearAll: "सबै मेटाउनुहोस्",
      sitePerms: "साइट सेटिङहरू",
      lists: "फिल्टर सूचीहरू",
      licences: "खुला स्रोत इजाजतपत्रहरू",
      passwords: "पासवर्डहरू",
      passwordsNote: "क्विलमार्क ब्राउजरले पासवर्डहरू सुरक्षित गर्दैन।",
      downloading: "डाउनलोड हुँदैछ",
      done: "सम्पन्न",
      failed: "असफल",
      downloadBlocked: "रोकियो: पृष्ठले आफैँ थप डाउनलोडहरू सुरु गर्‍यो",
      downloadNoName: "सुरक्षित भएन: फोल्डरमा यो फाइलका सबै नाम लिइसकिएका छन्",
      source: "स्रोत",
      loading: "लोड हुँदैछ…",
      reset: "रिसेट गर्नुहोस्",
      statsLocal: "यी तथ्याङ्क यही उपकरणमा मात्र गनिन्छन्।",
      sitesNone: "कुनै पनि साइटको आफ्नै सेटिङ छैन।",
    },
    hi: {
      newTab: "नया टैब",
      search: "क्विलमार्क में खोजें या वेब पता लिखें",
      searchWith: "इससे खोजें:",
      back: "पीछे",
      forward: "आगे",
      reload: "फिर से लोड करें",
      stop: "रोकें",
      bookmark: "इस पेज को बुकमार्क करें",
      bookmarked: "बुकमार्क हटाएँ",
      shields: "शील्ड",
      shieldsUp: "शील्ड चालू हैं",
      shieldsDown: "इस साइट के लिए शील्ड बंद हैं",
      adsBlocked: "रोके गए विज्ञापन",
      trackersBlocked: "रोके गए ट्रैकर",
      timeSaved: "बचाया गया समय",
      standard: "मानक",
      aggressive: "सख़्त",
      off: "बंद",
      adsTrackers: "विज्ञापन और ट्रैकर",
      cookies: "कुकीज़",
      cookies3p: "तृतीय-पक्ष कुकीज़ रोकें",
      cookiesAll: "सभी कुकीज़ रोकें",
      fingerprinting: "फ़िंगरप्रिंटिंग रोकें",
      scripts: "स्क्रिप्ट रोकें",
      report: "ख़राब साइट की रिपोर्ट करें",
      reportNote: "क्या ठीक से काम नहीं कर रहा? (वैकल्पिक, पेज की कोई सामग्री नहीं भेजी जाती)",
      send: "भेजें",
      sent: "धन्यवाद, रिपोर्ट भेज दी गई।",
      menuNewWindow: "नई विंडो",
      menuPrivate: "नई निजी विंडो",
      menuHistory: "इतिहास",
      menuBookmarks: "बुकमार्क",
      menuDownloads: "डाउनलोड",
      menuFind: "पेज में खोजें",
      menuZoom: "ज़ूम",
      menuPrint: "प्रिंट करें",
      menuSource: "सोर्स देखें",
      menuSettings: "सेटिंग्स",
      menuFullscreen: "पूर्ण स्क्रीन",
      menuReopen: "बंद किया गया टैब फिर से खोलें",
      menuDevtools: "डेवलपर टूल",
      menu: "मेनू",
      find: "पेज में खोजें",
      matches: "मिलान",
      noMatches: "कोई मिलान नहीं",
      close: "बंद करें",
      allow: "अनुमति दें",
      block: "रोकें",
      wantsTo: "इसका उपयोग करना चाहती है:",
      camera: "कैमरा",
      microphone: "माइक्रोफ़ोन",
      display: "स्क्रीन",
      geolocation: "स्थान",
      notifications: "सूचनाएँ",
      private: "निजी",
      privateNote: "निजी विंडो: इस विंडो का इतिहास, कुकीज़ और साइट डेटा नहीं रखा जाता।",
      tabSearch: "टैब खोजें",
      closeOthers: "अन्य टैब बंद करें",
      pin: "टैब पिन करें",
      unpin: "टैब अनपिन करें",
      closeTab: "टैब बंद करें",
      secure: "कनेक्शन सुरक्षित है",
      insecure: "कनेक्शन सुरक्षित नहीं है",
      today: "आज",
      shortcuts: "शॉर्टकट",
      imageOfDay: "आज की तस्वीर",
      history: "इतिहास",
      bookmarks: "बुकमार्क",
      downloads: "डाउनलोड",
      settings: "सेटिंग्स",
      clear: "साफ़ करें",
      clearHistory: "इतिहास साफ़ करें",
      searchHistory: "इतिहास में खोजें",
      open: "खोलें",
      showInFinder: "फ़ोल्डर में दिखाएँ",
      remove: "हटाएँ",
      noDownloads: "अभी तक कोई डाउनलोड नहीं",
      noHistory: "कोई इतिहास नहीं",
      bookmarksBar: "बुकमार्क बार",
      otherBookmarks: "अन्य बुकमार्क",
      addFolder: "फ़ोल्डर जोड़ें",
      addBookmark: "बुकमार्क जोड़ें",
      name: "नाम",
      address: "पता",
      language: "भाषा",
      searchEngine: "सर्च इंजन",
      suggestions: "खोज सुझाव दिखाएँ",
      showBar: "बुकमार्क बार दिखाएँ",
      httpsUpgrade: "कनेक्शन को HTTPS में अपग्रेड करें",
      shieldsDefault: "शील्ड का डिफ़ॉल्ट स्तर",
      defaultBrowser: "डिफ़ॉल्ट ब्राउज़र",
      makeDefault: "डिफ़ॉल्ट ब्राउज़र बनाएँ",
      isDefault: "क्विलमार्क ब्राउज़र आपका डिफ़ॉल्ट ब्राउज़र है",
      importTitle: "दूसरे ब्राउज़र से आयात करें",
      importDesc: "बुकमार्क, इतिहास और खुले टैब",
      importNote: "पासवर्ड कभी नहीं पढ़े जाते। उनके लिए दूसरे ब्राउज़र का एक्सपोर्ट इस्तेमाल करें।",
      importHtml: "बुकमार्क HTML फ़ाइल",
      importBtn: "आयात करें",
      importing: "आयात हो रहा है…",
      imported: "{s} से: {b} बुकमार्क, {h} इतिहास प्रविष्टियाँ, {t} टैब।",
      notFound: "इस कंप्यूटर पर नहीं मिला",
      retry: "फिर से कोशिश करें",
      drmText: "इस साइट का सुरक्षित वीडियो शायद यहाँ न चले।",
      openSafari: "डिफ़ॉल्ट ब्राउज़र में खोलें",
      dismiss: "ख़ारिज करें",
      openInDocs: "डॉक्स में खोलें",
      privacyData: "गोपनीयता और डेटा",
      clearCookies: "कुकीज़ और साइट डेटा साफ़ करें",
      clearAll: "सब कुछ साफ़ करें",
      sitePerms: "साइट सेटिंग्स",
      lists: "फ़िल्टर सूचियाँ",
      licences: "ओपन-सोर्स लाइसेंस",
      passwords: "पासवर्ड",
      passwordsNote: "क्विलमार्क ब्राउज़र पासवर्ड सेव नहीं करता।",
      downloading: "डाउनलोड हो रहा है",
      done: "पूरा हुआ",
      failed: "विफल",
      downloadBlocked: "रोका गया: पेज ने अपने-आप और डाउनलोड शुरू किए",
      downloadNoName: "सेव नहीं हुआ: फ़ोल्डर में इस फ़ाइल के सभी नाम पहले से लिए जा चुके हैं",
      source: "सोर्स",
      loading: "लोड हो रहा है…",
      reset: "रीसेट करें",
      statsLocal: "सिर्फ़ इसी डिवाइस पर गिना गया।",
      sitesNone: "किसी साइट की अपनी सेटिंग्स नहीं हैं।",
    },
  };

  function t(lang, key) {
    var table = own.call(texts, lang) ? texts[lang] : null;
    if (table && own.call(table, key)) return table[key];
    if (own.call(texts.en, key)) return texts.en[key];
    return key;
  }

  function internalName(u) {
    var m = typeof u === 'string' ? APP_PAGE.exec(u) : null;
    return m && PAGES.indexOf(m[1]) >= 0 ? m[1] : null;
  }

  function pretty(u) {
    var name = internalName(u);
    if (name) return name === 'newtab' ? '' : 'quillmk://' + name;
    return typeof u === 'string' ? u : '';
  }

  function display(u) {
    var name = internalName(u);
    if (name) return { internal: name, text: pretty(u), host: '', secure: true, http: false };
    var text = typeof u === 'string' ? u : '';
    var parsed = null;
    try {
      parsed = new URL(text);
    } catch (e) {
      parsed = null;
    }
    if (!parsed) return { internal: null, text: text, host: '', secure: false, http: false };
    return {
      internal: null,
      text: text,
      host: parsed.hostname.replace(/^www\./, ''),
      secure: parsed.protocol === 'https:',
      http: parsed.protocol === 'http:',
    };
  }

  function trimmed(s) {
    return typeof s === 'string' ? s.trim() : '';
  }

  function isLocal(s) {
    s = trimmed(s);
    return (
      /^file:/i.test(s) ||
      /^\/(?!\/)/.test(s) ||
      /^~(?:$|[\/\\])/.test(s) ||
      /^[A-Za-z]:[\\\/]/.test(s) ||
      /^\\\\/.test(s)
    );
  }

  function looksLikeUrl(s) {
    s = trimmed(s);
    if (isLocal(s)) return true;
    if (/^[A-Za-z][A-Za-z0-9+\-]*:[^\d\s]/.test(s)) return true;
    if (!s || /\s/.test(s)) return false;
    if (/^localhost(?::\d+)?(?:\/|$)/i.test(s)) return true;
    return /^(?:[\p{L}\p{M}\p{N}\-]+\.)+[\p{L}\p{M}]{2,}(?::\d+)?(?:\/.*)?$/u.test(s);
  }

  function dedupe(list) {
    var seen = Object.create(null);
    var out = [];
    for (var i = 0; i < (list || []).length && out.length < 10; i++) {
      var e = list[i];
      if (!e || typeof e.url !== 'string' || !e.url) continue;
      var key = e.url.replace(/\/$/, '');
      if (seen[key]) continue;
      seen[key] = true;
      out.push(e);
    }
    return out;
  }

  function fmtBytes(n) {
    n = Number(n);
    if (!isFinite(n) || n <= 0) return '0 B';
    var units = ['B', 'KB', 'MB', 'GB'];
    var u = 0;
    while (n >= 1024 && u < units.length - 1) {
      n /= 1024;
      u++;
    }
    return (u ? n.toFixed(1) : String(n)) + ' ' + units[u];
  }

  // 50 ms for each ad, 25 ms for each tracker, counted in whole milliseconds.
  function timeSaved(ads, trackers) {
    var s = Math.round(((Number(ads) || 0) * 50 + (Number(trackers) || 0) * 25) / 1000);
    if (s < 60) return s + ' s';
    if (s < 3600) return Math.round(s / 60) + ' min';
    return (s / 3600).toFixed(1) + ' h';
  }

  return {
    t: t,
    texts: texts,
    internalName: internalName,
    pretty: pretty,
    display: display,
    isLocal: isLocal,
    looksLikeUrl: looksLikeUrl,
    dedupe: dedupe,
    fmtBytes: fmtBytes,
    timeSaved: timeSaved,
    langs: ['en', 'ne', 'hi'],
  };
})();
