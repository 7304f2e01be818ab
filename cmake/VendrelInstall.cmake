# Install helpers: where our programs and libraries go and how the installed programs find the
# libraries (a path relative to themselves, so an installed tree works wherever it was unpacked
# and needs no environment variable).

if(APPLE)
    set(vendrel_origin @loader_path)
else()
    set(vendrel_origin $ORIGIN)
endif()
file(RELATIVE_PATH vendrel_bin_to_lib
    ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}
)

# vendrel_install_program(<target>): a console program of ours into the binaries folder.
function(vendrel_install_program target)
    set_target_properties(${target} PROPERTIES
        INSTALL_RPATH ${vendrel_origin}/${vendrel_bin_to_lib}
    )
    install(TARGETS ${target}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT Tools
    )
endfunction()

# vendrel_install_library(<target> [EXPORT <set>] [COMPONENT <name>]): a shared library of ours
# into the library folder; it finds the others next to itself.
function(vendrel_install_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORT;COMPONENT" "")
    if(NOT arg_COMPONENT)
        set(arg_COMPONENT Runtime)
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH ${vendrel_origin})
    set(export)
    if(arg_EXPORT)
        set(export EXPORT ${arg_EXPORT})
    endif()
    install(TARGETS ${target} ${export}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT ${arg_COMPONENT}
            NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT ${arg_COMPONENT}
    )
endfunction()
