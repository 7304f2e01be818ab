# Helpers that every target of ours goes through: warnings, sanitizers, tests, fuzzers.

include(CheckCXXSourceCompiles)

# libFuzzer comes with clang only; elsewhere the fuzz targets are not built.
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
    #include <cstddef>
    #include <cstdint>
    extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }
" VENDREL_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

set(vendrel_sanitizer_flags -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)

# Warnings (and, in sanitizer builds, the sanitizers) on one of our targets.
function(vendrel_configure_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VENDREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(VENDREL_SANITIZE)
        target_compile_options(${target} PRIVATE ${vendrel_sanitizer_flags})
        target_link_options(${target} PRIVATE ${vendrel_sanitizer_flags})
        if(VENDREL_HAVE_LIBFUZZER)
            # Coverage for the fuzz targets, also inside the libraries they drive.
            target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
        endif()
    endif()
endfunction()

# Environment for every test: make sanitizer findings fatal and readable.
set(vendrel_test_environment
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "QT_QPA_PLATFORM=offscreen"
    "QT_FORCE_STDERR_LOGGING=1"
)

# tez_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>])
# One Qt Test executable and its CTest entry.
function(tez_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;LABELS")
    qt_add_executable(${name} ${arg_SOURCES})
    vendrel_configure_target(${name})
    target_link_libraries(${name} PRIVATE Qt6::Test ${arg_LIBRARIES})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${vendrel_test_environment}"
        LABELS "${arg_LABELS}"
        TIMEOUT 300
    )
endfunction()

# tez_add_fuzzer(<name> SOURCES <files...> [LIBRARIES <targets...>] [SECONDS <s>])
# A libFuzzer target fuzz_<name> with its seeds in fuzz/<name>/seeds; CTest runs it for a bounded
# time (VENDREL_FUZZ_SECONDS, 20 s by default) on a scratch corpus so the seeds stay as committed.
set(VENDREL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs in the test suite")
function(tez_add_fuzzer name)
    if(NOT VENDREL_HAVE_LIBFUZZER)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    set(target fuzz_${name})
    qt_add_executable(${target} ${arg_SOURCES})
    vendrel_configure_target(${target})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${target}
        COMMAND $<TARGET_FILE:${target}>
            -max_total_time=${VENDREL_FUZZ_SECONDS}
            -rss_limit_mb=2048
            -malloc_limit_mb=512
            -print_final_stats=1
            ${corpus}
            ${CMAKE_CURRENT_SOURCE_DIR}/${name}/seeds
    )
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "${vendrel_test_environment}"
        LABELS fuzz
        TIMEOUT 600
    )
endfunction()
