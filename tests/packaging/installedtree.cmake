# Installs the build into a scratch prefix and moves the installed tree elsewhere, so that only
# paths relative to the programs can work; then checks that every installed program finds all
# its libraries with no environment variable, and builds and runs a program of another project
# against the installed libtez through find_package(Tez).
#
# Variables: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, CXX_COMPILER, QT_DIR, LINK_FLAGS.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed)
file(RENAME ${WORK_DIR}/installed ${WORK_DIR}/moved)
set(prefix ${WORK_DIR}/moved)

if(CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
    # ldd only lists what the loader would load; the programs themselves are not started.
    foreach(program tezctl tezhost tezfixturesim)
        run(env -i ldd ${prefix}/bin/${program})
        if(out MATCHES "not found")
            message(FATAL_ERROR "the installed ${program} misses libraries:\n${out}")
        endif()
        if(NOT program STREQUAL "tezfixturesim" AND NOT out MATCHES "${prefix}/[^ ]*/libtez\\.so")
            message(FATAL_ERROR "the installed ${program} does not load the installed libtez:\n${out}")
        endif()
    endforeach()
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix}
    -DQt6_DIR=${QT_DIR}
)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/tezconsumer)
file(REMOVE_RECURSE ${WORK_DIR})
