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
# Minisign public key that served block-list sets must be signed with: the key line of a
# minisign public-key file (56 base64 characters). Test builds left without one trust a key made
# in the build folder (standin/blocklist.pub), which the stand-in service signs with.
set(QM_BLOCKLIST_PUBKEY "" CACHE STRING "Block-list public verification key (minisign key line)")
if(QM_BLOCKLIST_PUBKEY STREQUAL "" AND NOT QM_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/StandinBlocklistKey.cmake)
endif()
if(NOT QM_BLOCKLIST_PUBKEY STREQUAL "")
  if(NOT QM_BLOCKLIST_PUBKEY MATCHES "^RW[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "QM_BLOCKLIST_PUBKEY must be the key line of a minisign public key")
  endif()
  string(LENGTH "${QM_BLOCKLIST_PUBKEY}" _len)
  if(NOT _len EQUAL 56)
    message(FATAL_ERROR "QM_BLOCKLIST_PUBKEY must be the key line of a minisign public key")
  endif()
elseif(QM_RELEASE)
  message(WARNING "QM_BLOCKLIST_PUBKEY is empty: this release build accepts no block-list update")
endif()
# Where the program finds the files it ships (the block lists among them) when it runs from the
# build folder; an installed program reads share/com.quillmark.desktop beside its bin/ instead.
set(QM_SOURCE_SHARE_DIR "${PROJECT_SOURCE_DIR}/share")
# The content-filter compiler lands beside the program; a program run from elsewhere in the build
# folder (a test, a benchmark) finds it there. Release builds look beside the program only.
set(QM_FILTER_COMPILER_BUILD_DIR "${PROJECT_BINARY_DIR}/src/app")
if(QM_RELEASE)
  set(QM_FILTER_COMPILER_BUILD_PATH "")
else()
  set(QM_FILTER_COMPILER_BUILD_PATH "${QM_FILTER_COMPILER_BUILD_DIR}/quillmark-filter-compiler")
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
if(QM_OFFLINE_ENGINE)
  set(QM_OFFLINE_ENGINE_BOOL true)
else()
  set(QM_OFFLINE_ENGINE_BOOL false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
