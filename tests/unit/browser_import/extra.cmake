# Fixtures are written with the libraries the readers use and compressed by Debian's
# python3-lz4, an LZ4 implementation independent of ours.
target_link_libraries(unit_browser_import PRIVATE PkgConfig::SQLITE3 PkgConfig::PLIST)
target_compile_definitions(unit_browser_import PRIVATE QM_SYSTEM_PYTHON3="/usr/bin/python3")
