# The desktop shell: the window-independent part (page-file serving, permissions, bridge
# protocol, link opener scope) is always built so that its tests run in every build tree; the
# GTK/WebKitGTK window, the page build and the launcher executables only with
# TARNWICK_BUILD_SHELL.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

option(TARNWICK_SHELL_DEV_SERVER
  "Development build: the window loads the page from the development server on port 3020" OFF)

# The outside addresses the page calls itself, fixed at build time: the page is built with them
# and the shell's Content-Security-Policy lets the page connect to them. The defaults are the
# page's own (frontend/outside-addresses.json).
file(READ ${CMAKE_SOURCE_DIR}/frontend/outside-addresses.json TARNWICK_PAGE_ADDRESS_DEFAULTS)
string(JSON TARNWICK_DEFAULT_PANEL_BASE GET "${TARNWICK_PAGE_ADDRESS_DEFAULTS}" panelBase)
string(JSON TARNWICK_DEFAULT_MODRINTH_API_BASE GET "${TARNWICK_PAGE_ADDRESS_DEFAULTS}" modrinthApiBase)
set(TARNWICK_PAGE_PANEL_BASE "${TARNWICK_DEFAULT_PANEL_BASE}" CACHE STRING
  "The hosting panel's web origin the page signs in to")
set(TARNWICK_PAGE_MODRINTH_API_BASE "${TARNWICK_DEFAULT_MODRINTH_API_BASE}" CACHE STRING
  "The Modrinth API (v2 root) the page browses")

file(GLOB TARNWICK_SHELL_LOGIC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(FILTER TARNWICK_SHELL_LOGIC_SOURCES EXCLUDE REGEX "/embedded_context\\.cpp$")
add_library(tarnwick_shell_logic STATIC ${TARNWICK_SHELL_LOGIC_SOURCES})
target_link_libraries(tarnwick_shell_logic PUBLIC tarnwick_core PkgConfig::BROTLI)
target_compile_definitions(tarnwick_shell_logic PRIVATE
  TARNWICK_PAGE_PANEL_BASE="${TARNWICK_PAGE_PANEL_BASE}"
  TARNWICK_PAGE_MODRINTH_API_BASE="${TARNWICK_PAGE_MODRINTH_API_BASE}")
if(TARNWICK_SHELL_DEV_SERVER)
  target_compile_definitions(tarnwick_shell_logic PRIVATE TARNWICK_DEV_SERVER_URL="http://localhost:3020/")
endif()

if(TARNWICK_BUILD_SHELL)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  find_program(TARNWICK_NPM npm REQUIRED)

  # The page: built by its own tool chain into the build tree, then compressed and embedded.
  set(TARNWICK_PAGE_DIST ${CMAKE_BINARY_DIR}/page/dist)
  file(GLOB_RECURSE TARNWICK_PAGE_INPUTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/frontend/src/*
    ${CMAKE_SOURCE_DIR}/frontend/public/*)
  list(APPEND TARNWICK_PAGE_INPUTS
    ${CMAKE_SOURCE_DIR}/frontend/index.html
    ${CMAKE_SOURCE_DIR}/frontend/package.json
    ${CMAKE_SOURCE_DIR}/frontend/package-lock.json
    ${CMAKE_SOURCE_DIR}/frontend/tsconfig.json
    ${CMAKE_SOURCE_DIR}/frontend/vite.config.ts
    ${CMAKE_SOURCE_DIR}/frontend/outside-addresses.json
    ${CMAKE_SOURCE_DIR}/frontend/outside-addresses.ts)

  add_executable(embed_page_files ${CMAKE_SOURCE_DIR}/tools/embed_page_files.cpp)
  target_link_libraries(embed_page_files PRIVATE tarnwick_shell_logic)

  # Builds the page into DIST (the npm command given, with the environment given) and writes the
  # C++ source of its embedded files to SOURCE. A program embeds one page: it lists SOURCE among
  # its own sources.
  function(tarnwick_embedded_page dist source)
    cmake_parse_arguments(PARSE_ARGV 2 PAGE "" "" "ENV;NPM_COMMAND")
    add_custom_command(
      OUTPUT ${dist}.stamp
      COMMAND ${CMAKE_COMMAND} -E env
        VITE_TARNWICK_PANEL_BASE=${TARNWICK_PAGE_PANEL_BASE}
        VITE_TARNWICK_MODRINTH_API_BASE=${TARNWICK_PAGE_MODRINTH_API_BASE}
        ${PAGE_ENV}
        ${TARNWICK_NPM} ${PAGE_NPM_COMMAND} --outDir ${dist} --emptyOutDir --logLevel error
      COMMAND ${CMAKE_COMMAND} -E touch ${dist}.stamp
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend
      DEPENDS ${TARNWICK_PAGE_INPUTS}
      COMMENT "Building the page into ${dist}"
      VERBATIM)
    add_custom_command(
      OUTPUT ${source}
      COMMAND embed_page_files ${source} ${dist} ${CMAKE_SOURCE_DIR}/icons/32x32.png
      DEPENDS ${dist}.stamp embed_page_files ${CMAKE_SOURCE_DIR}/icons/32x32.png
      COMMENT "Embedding the page's files from ${dist}"
      VERBATIM)
  endfunction()

  set(TARNWICK_EMBEDDED_PAGE ${CMAKE_BINARY_DIR}/generated/embedded_page.cpp)
  tarnwick_embedded_page(${TARNWICK_PAGE_DIST} ${TARNWICK_EMBEDDED_PAGE} NPM_COMMAND run build --silent --)

  file(GLOB TARNWICK_SHELL_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/linux/*.cpp)
  add_library(tarnwick_shell STATIC
    ${TARNWICK_SHELL_WINDOW_SOURCES}
    ${CMAKE_SOURCE_DIR}/src/shell/embedded_context.cpp)
  target_link_libraries(tarnwick_shell PUBLIC tarnwick_shell_logic PkgConfig::GTK3 PkgConfig::WEBKITGTK)

  add_executable(tarnwick-launcher ${CMAKE_SOURCE_DIR}/src/app/main.cpp ${TARNWICK_EMBEDDED_PAGE})
  target_link_libraries(tarnwick-launcher PRIVATE tarnwick_shell)
endif()
