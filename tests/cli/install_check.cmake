# Installs the build into a scratch prefix and checks that orvane-cli and
# its manual page land where a system looks for them, and that the
# installed program runs.
#   cmake -DBUILD_DIR=build/release -DPREFIX=/tmp/x -DVERSION=0.1.0 -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/orvane-cli share/man/man1/orvane-cli.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/orvane-cli" --version OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "${VERSION}")
  message(FATAL_ERROR "the installed orvane-cli --version said: ${out} (status ${status})")
endif()
file(REMOVE_RECURSE "${PREFIX}")
