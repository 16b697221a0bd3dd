# Installs the build into an empty prefix: both programs must land in its bin folder, and the
# installed kovra must run from there.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DDESKTOP=ON|OFF -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${PREFIX} failed: ${status}")
endif()
set(programs kovra)
if(DESKTOP)
  list(APPEND programs kovra_desktop)
endif()
foreach(program ${programs})
  if(NOT EXISTS ${PREFIX}/bin/${program})
    message(FATAL_ERROR "${program} was not installed into ${PREFIX}/bin.")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/kovra version RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "Kovra CLI")
  message(FATAL_ERROR "The installed kovra did not run: exit ${status}, output '${out}'.")
endif()
file(REMOVE_RECURSE ${PREFIX})
