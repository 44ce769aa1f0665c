# Test and demo builds trust a block-list key made once per build folder, so that tests and the
# stand-in service can sign list sets (with <build>/standin/blocklist.key, which never leaves the
# build folder).
set(_dir ${PROJECT_BINARY_DIR}/standin)
if(NOT EXISTS ${_dir}/blocklist.pub)
  file(MAKE_DIRECTORY ${_dir})
  execute_process(COMMAND minisign -G -W -f -p ${_dir}/blocklist.pub -s ${_dir}/blocklist.key
                  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not make the stand-in block-list key (needs minisign)")
  endif()
endif()
file(STRINGS ${_dir}/blocklist.pub _lines)
list(GET _lines 1 QM_BLOCKLIST_PUBKEY)
