# The bundled media tools: the copies of yt-dlp and ffmpeg that the application
# provisions its managed copies from. They sit in ${KOVI_TOOLS_SUBDIR} below the
# installation prefix (/usr/lib/kovi-radurevava/tools in the Debian package) and
# below the build folder alike, so a build tree (scripts/run.sh, the tests) finds
# them by the same rule as an installed package.
#
# yt-dlp is a zip application built here, without network, from the module of
# Debian's yt-dlp package (cmake/build-ytdlp-zipapp.py says why); the build fails
# when the result does not answer --version. ffmpeg is Debian's own: the bundled
# copy is a link to /usr/bin/ffmpeg, which the package depends on.
set(KOVI_TOOLS_BUILD_DIR ${CMAKE_BINARY_DIR}/${KOVI_TOOLS_SUBDIR})
file(MAKE_DIRECTORY ${KOVI_TOOLS_BUILD_DIR})

# The system's Python: the one whose dist-packages hold Debian's module (a
# Python earlier on PATH, such as a pyenv shim, would not find it).
find_program(KOVI_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(KOVI_TOOL_PATH "/usr/local/bin:/usr/bin:/bin")

add_custom_command(
  OUTPUT ${KOVI_TOOLS_BUILD_DIR}/yt-dlp
  COMMAND ${KOVI_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/build-ytdlp-zipapp.py
          ${KOVI_TOOLS_BUILD_DIR}/yt-dlp --depfile ${CMAKE_CURRENT_BINARY_DIR}/yt-dlp.d
  COMMAND ${CMAKE_COMMAND} -E env PATH=${KOVI_TOOL_PATH} ${KOVI_TOOLS_BUILD_DIR}/yt-dlp --version
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/build-ytdlp-zipapp.py
  DEPFILE ${CMAKE_CURRENT_BINARY_DIR}/yt-dlp.d
  COMMENT "Building the bundled yt-dlp from Debian's yt_dlp module"
  VERBATIM)

# A link, made again at each configure: the bundled ffmpeg is whatever Debian's
# package installed.
file(CREATE_LINK /usr/bin/ffmpeg ${KOVI_TOOLS_BUILD_DIR}/ffmpeg SYMBOLIC)
if(NOT EXISTS /usr/bin/ffmpeg)
  message(WARNING "ffmpeg is not installed: the bundled ffmpeg link points nowhere (apt-get install ffmpeg)")
endif()

add_custom_target(kovi_media_tools ALL DEPENDS ${KOVI_TOOLS_BUILD_DIR}/yt-dlp)
add_dependencies(kovi-radurevava kovi_media_tools)

install(PROGRAMS ${KOVI_TOOLS_BUILD_DIR}/yt-dlp DESTINATION ${KOVI_TOOLS_SUBDIR})
# install(FILES) keeps a symbolic link a link.
install(FILES ${KOVI_TOOLS_BUILD_DIR}/ffmpeg DESTINATION ${KOVI_TOOLS_SUBDIR})
