# Install tree: the header, the shared library with its SONAME links, the static library, a CMake
# package (find_package(talvern) -> talvern::talvern, talvern::talvern_static) and talvern.pc (relocatable
# outside /usr).
include(CMakePackageConfigHelpers)

set(talvern_targets talvern)
if(TALVERN_BUILD_STATIC)
  list(APPEND talvern_targets talvern_static)
endif()
install(TARGETS ${talvern_targets} EXPORT talvernTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/talvern.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(talvern_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/talvern)
install(EXPORT talvernTargets NAMESPACE talvern:: DESTINATION ${talvern_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/talvernConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/talvernConfig.cmake INSTALL_DESTINATION ${talvern_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/talvernConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/talvernConfig.cmake ${PROJECT_BINARY_DIR}/talvernConfigVersion.cmake
        DESTINATION ${talvern_cmake_dir})

# talvern.pc: a tree installed under /usr (the Debian packages) names its folders plainly, as folders
# pkg-config knows as the system's and leaves out of the flags (-ltalvern alone); in any other tree the .pc
# finds everything relative to itself, so that the tree can be moved.
set(talvern_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(talvern_pc_prefix /usr)
else()
  file(RELATIVE_PATH talvern_pc_to_prefix /${talvern_pc_dir} /)
  set(talvern_pc_prefix "\${pcfiledir}/${talvern_pc_to_prefix}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/talvern.pc.in ${PROJECT_BINARY_DIR}/talvern.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/talvern.pc DESTINATION ${talvern_pc_dir})

# The declarations for other languages, as sources for a program to take (the packages ship them too).
# What compilers may have left beside the sources in a working copy is not installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/ DESTINATION ${CMAKE_INSTALL_DATADIR}/talvern/bindings
        PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE PATTERN "*.dll" EXCLUDE
        PATTERN "*.o" EXCLUDE PATTERN "*.ppu" EXCLUDE)
