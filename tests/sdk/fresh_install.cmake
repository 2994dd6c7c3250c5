# install_into_fresh_prefix(<build dir> <prefix>): `cmake --install` of the build into an
# emptied prefix, so that a check sees only what this install put there.
function(install_into_fresh_prefix build_dir prefix)
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build_dir} --prefix ${prefix}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
  endif()
endfunction()
