# Hosts and keys are build settings, written into one generated header.
if(QM_RELEASE)
  set(QM_SERVICE_HOST "quillmark.app" CACHE STRING "Host of the service origin")
  set(QM_MAIL_HOST "mail.quillmark.app" CACHE STRING "Mail host of the service")
  set(QM_OFFICE_HOST "office.quillmark.app" CACHE STRING "Office editor host")
  set(QM_DOCS_HOST "docs.quillmark.app" CACHE STRING "Docs host")
  set(QM_VIDEO_EMBED_HOST "www.youtube-nocookie.com" CACHE STRING "Privacy-enhanced video embed host")
  set(QM_STANDIN_CA_FILE "" CACHE STRING "Extra certificate authority (test and demo builds only)")
else()
  set(QM_SERVICE_HOST "localhost" CACHE STRING "Host of the service origin")
  set(QM_MAIL_HOST "mail.localhost" CACHE STRING "Mail host of the service")
  set(QM_OFFICE_HOST "office.localhost" CACHE STRING "Office editor host")
  set(QM_DOCS_HOST "docs.localhost" CACHE STRING "Docs host")
  set(QM_VIDEO_EMBED_HOST "video.localhost" CACHE STRING "Privacy-enhanced video embed host")
  set(QM_STANDIN_CA_FILE "${PROJECT_BINARY_DIR}/standin/ca.pem" CACHE STRING
      "Extra certificate authority (test and demo builds only)")
  include(${CMAKE_CURRENT_LIST_DIR}/StandinCertificates.cmake)
endif()
# Public key (standard base64 of a minisign public-key file) that verifies updates. Only ever a
# public key; test builds left without one trust a key made in the build folder.
set(QM_UPDATER_PUBKEY "" CACHE STRING "Updater public verification key (base64 minisign public key)")
if(QM_UPDATER_PUBKEY STREQUAL "" AND NOT QM_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/StandinUpdaterKey.cmake)
endif()
if(NOT QM_UPDATER_PUBKEY STREQUAL "")
  # The file's comment names the key id without leading zeros, so its length varies by a few
  # characters; the program itself checks the key it decodes.
  string(LENGTH "${QM_UPDATER_PUBKEY}" _len)
  math(EXPR _rest "${_len} % 4")
  if(_len LESS 120 OR _len GREATER 400 OR NOT _rest EQUAL 0 OR
     NOT QM_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "QM_UPDATER_PUBKEY must be the base64 text of a minisign public-key file")
  endif()
elseif(QM_RELEASE)
  message(WARNING "QM_UPDATER_PUBKEY is empty: this release build cannot verify updates")
endif()
# Hosts of the three outside search engines the omnibox offers; every build kind uses the real
# ones (a search only builds a URL), and a test or demo may point them elsewhere.
set(QM_GOOGLE_SEARCH_HOST "www.google.com" CACHE STRING "Host of the Google web search")
set(QM_BING_SEARCH_HOST "www.bing.com" CACHE STRING "Host of the Bing web search")
set(QM_DUCKDUCKGO_SEARCH_HOST "duckduckgo.com" CACHE STRING "Host of the DuckDuckGo search")
set(QM_APP_SCHEME "qmapp")
set(QM_APP_HOST "localhost")
if(QM_RELEASE)
  set(QM_RELEASE_BOOL true)
else()
  set(QM_RELEASE_BOOL false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
