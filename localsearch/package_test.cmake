# Installs the localsearch component of a build tree into a scratch prefix,
# checks the layout, then configures, builds and runs the consumer project
# against the installed package.
#
#   cmake -DBUILD_DIR=.. -DWORK_DIR=.. -DCONSUMER_DIR=.. -DGENERATOR=.. -DC_COMPILER=..
#         -DCXX_COMPILER=.. -DLIBDIR=.. -P package_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component localsearch)

foreach(f include/localsearch/localsearch.h include/localsearch/tabu_queue.h
          ${LIBDIR}/liblocalsearch.a ${LIBDIR}/libtabuqueue.a
          ${LIBDIR}/cmake/localsearch/localsearchConfig.cmake
          ${LIBDIR}/cmake/localsearch/localsearchConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)

# F(1 1 1) = 1 + 2 + 3; the search from 100 moves to 000, then to 010.
set(expected "F(1 1 1) = 6\nnb_depl : 1\nnb_depl : 2\n1 0 0 \nbest: 0 0 0\ncount: 1\n")
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "consumer printed:\n${run_output}\nexpected:\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
