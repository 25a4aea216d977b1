# MuPDF from Debian: static libraries whose pkg-config file omits harfbuzz.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_STATIC REQUIRED mupdf)
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --libs --static mupdf
    OUTPUT_VARIABLE MUPDF_STATIC_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(MUPDF_STATIC_LIBS UNIX_COMMAND "${MUPDF_STATIC_LIBS}")
add_library(mupdf INTERFACE)
target_include_directories(mupdf SYSTEM INTERFACE ${MUPDF_STATIC_INCLUDE_DIRS})
target_link_libraries(mupdf INTERFACE ${MUPDF_STATIC_LIBS} -lharfbuzz)

# The style sheet pack, unpacked by scripts/setup.sh (or here, when missing).
set(QDARKSTYLE_DIR "${CMAKE_SOURCE_DIR}/.deps/qdarkstyle/usr/lib/python3/dist-packages/qdarkstyle"
    CACHE PATH "Folder of the unpacked qdarkstyle package")
if(NOT EXISTS "${QDARKSTYLE_DIR}/dark/darkstyle.qss")
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/setup.sh RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${QDARKSTYLE_DIR}/dark/darkstyle.qss")
        message(FATAL_ERROR "Style sheets not found in ${QDARKSTYLE_DIR}; run scripts/setup.sh")
    endif()
endif()

set(BREEZE_ICONS_DIR "/usr/share/icons" CACHE PATH "Folder holding the breeze and breeze-dark icon themes")
