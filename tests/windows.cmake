# The Windows build's own tests; included from CMakeLists.txt beside this file.

# Read back from the built executable, not from the script.
nocturo_find_tool(WINDRES_EXECUTABLE x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64)
nocturo_find_tool(OBJDUMP_EXECUTABLE x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64)
if(WINDRES_EXECUTABLE)
    add_test(NAME windows_resources
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources.sh ${WINDRES_EXECUTABLE}
                     cpp $<TARGET_FILE:nocturo> ${CMAKE_CURRENT_BINARY_DIR}/windows_resources)
    set_tests_properties(windows_resources PROPERTIES LABELS "windows;data")
endif()
if(OBJDUMP_EXECUTABLE)
    add_test(NAME windows_imports
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_imports.sh ${OBJDUMP_EXECUTABLE}
                     $<TARGET_FILE:nocturo>)
    set_tests_properties(windows_imports PROPERTIES LABELS "windows;data")
endif()

# What Windows reads before the program runs, and the builds that no folder changes.
get_filename_component(qt_cache "${qt_prefix}" DIRECTORY)
nocturo_find_tool(WRESTOOL_EXECUTABLE wrestool icoutils)
nocturo_find_tool(XMLLINT_EXECUTABLE xmllint libxml2-utils)
if(OBJDUMP_EXECUTABLE AND WRESTOOL_EXECUTABLE AND XMLLINT_EXECUTABLE)
    add_test(NAME windows_header
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_header.sh ${OBJDUMP_EXECUTABLE}
                     ${WRESTOOL_EXECUTABLE} ${XMLLINT_EXECUTABLE} $<TARGET_FILE:nocturo>
                     ${CMAKE_CURRENT_BINARY_DIR}/windows_header ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR} ${qt_cache})
    set_tests_properties(windows_header PROPERTIES LABELS "windows;data")
endif()
add_test(NAME windows_reproducible
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_reproducible.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/windows_reproducible ${qt_prefix} "${diffoscope}")
set_tests_properties(windows_reproducible PROPERTIES LABELS "windows;data" SKIP_REGULAR_EXPRESSION "SKIP:")
# A whole release, against the same toolkit.
nocturo_find_tool(GIT_EXECUTABLE git git)
nocturo_find_tool(ZIP_EXECUTABLE zip zip)
nocturo_find_tool(UNZIP_EXECUTABLE unzip unzip)
if(GIT_EXECUTABLE AND ZIP_EXECUTABLE AND UNZIP_EXECUTABLE)
    add_test(NAME release
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/release.sh ${PROJECT_SOURCE_DIR}
                     ${CMAKE_CURRENT_BINARY_DIR}/release ${qt_prefix} ${PROJECT_VERSION})
    set_tests_properties(release PROPERTIES LABELS "windows;data" SKIP_REGULAR_EXPRESSION "SKIP:")
endif()

if(have_runner)
    add_test(NAME windows_executable
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine/executable.sh $<TARGET_FILE:nocturo>
                     ${CMAKE_CURRENT_BINARY_DIR}/windows_executable)
    set_tests_properties(windows_executable PROPERTIES
        ENVIRONMENT "${test_environment}"
        FIXTURES_REQUIRED wine
        RESOURCE_LOCK wine
        LABELS windows
        TIMEOUT 600)
endif()

# What the static image-format plugins read and write, on samples made anew for each run.
find_program(IMAGEMAGICK_EXECUTABLE NAMES magick convert)
if(NOT IMAGEMAGICK_EXECUTABLE)
    nocturo_find_tool(IMAGEMAGICK_EXECUTABLE convert imagemagick)
endif()
nocturo_find_tool(PNG2ICNS_EXECUTABLE png2icns icnsutils)
if(have_runner AND IMAGEMAGICK_EXECUTABLE AND PNG2ICNS_EXECUTABLE)
    set(samples ${CMAKE_CURRENT_BINARY_DIR}/imageformat_samples)
    add_test(NAME imageformat_samples
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/imageformat_samples.sh
                     ${IMAGEMAGICK_EXECUTABLE} ${PNG2ICNS_EXECUTABLE} ${samples})
    set_tests_properties(imageformat_samples PROPERTIES FIXTURES_SETUP imageformat_samples
                                                        LABELS windows)
    nocturo_add_test(tst_imageformats)
    # Wine's drive Z: is the root.
    target_compile_definitions(tst_imageformats PRIVATE NOCTURO_IMAGE_SAMPLES="Z:${samples}")
    set_property(TEST tst_imageformats APPEND PROPERTY FIXTURES_REQUIRED imageformat_samples)
endif()
if(OBJDUMP_EXECUTABLE)
    string(REPLACE "objdump" "strings" STRINGS_EXECUTABLE "${OBJDUMP_EXECUTABLE}")
    add_test(NAME windows_plugins
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_plugins.sh ${STRINGS_EXECUTABLE}
                     $<TARGET_FILE:nocturo>)
    set_tests_properties(windows_plugins PROPERTIES LABELS "windows;data")
endif()

nocturo_skip_test(tst_executable "the Linux program on X11; windows_executable drives nocturo.exe")
nocturo_skip_test(tst_wayland "the Linux program as a Wayland client")
nocturo_skip_test(tst_desktop "the Linux program in the desktop sessions of Linux")
nocturo_skip_test(memcheck "valgrind runs Linux programs only")
nocturo_skip_test(install_tree "the desktop entry, icons and metadata are Linux's")
nocturo_skip_test(debian_package "the Debian package holds the Linux program")
nocturo_skip_test(by_hand_build "the by-hand commands build the Linux program")
nocturo_skip_test(reproducible_package "the Debian package holds the Linux program")
