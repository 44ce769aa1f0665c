# Test and demo builds trust an updater key made once per build folder, so that tests can sign
# update packages (with <build>/standin/updater.key, which never leaves the build folder).
set(_dir ${PROJECT_BINARY_DIR}/standin)
if(NOT EXISTS ${_dir}/updater.pub)
  file(MAKE_DIRECTORY ${_dir})
  execute_process(COMMAND minisign -G -W -f -p ${_dir}/updater.pub -s ${_dir}/updater.key
                  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not make the stand-in updater key (needs minisign)")
  endif()
endif()
execute_process(COMMAND base64 -w0 ${_dir}/updater.pub OUTPUT_VARIABLE QM_UPDATER_PUBKEY
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "could not read the stand-in updater key")
endif()
