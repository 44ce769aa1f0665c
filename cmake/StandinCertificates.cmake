# The stand-in service's certificate authority and server certificate, made once per build folder.
set(_dir ${PROJECT_BINARY_DIR}/standin)
if(NOT EXISTS ${_dir}/server.pem)
  file(MAKE_DIRECTORY ${_dir})
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/standin/make-certs.sh ${_dir}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not make the stand-in certificates")
  endif()
endif()
