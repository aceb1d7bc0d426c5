# The shell's tests: the window-independent tables in test_shell, and, with the window built,
# the real launcher under Xvfb (driven through WebDriver) and the start-up without a display.
target_link_libraries(test_shell PRIVATE tarnwick_shell_logic)

# tests/shell/launcher/ holds the test build of the launcher, not tests of this program,
# tests/shell/e2e/ the whole-flow runs, a program of their own (shell_e2e, below), and
# tests/shell/pictures/ a program that takes pictures of the window (no test).
get_target_property(shell_test_sources test_shell SOURCES)
list(FILTER shell_test_sources EXCLUDE REGEX "/tests/shell/(launcher|e2e|pictures)/")
set_property(TARGET test_shell PROPERTY SOURCES ${shell_test_sources})

if(TARNWICK_BUILD_SHELL)
  # The shipped launcher plus a WebDriver hook, the "plugin:test|emit" event sender, stand-ins for
  # the desktop's openers and a settings file named by TARNWICK_TEST_SETTINGS. Its page is built
  # apart (without the type check the shipped build runs) so that the outside addresses the page
  # calls itself can be pointed at loopback fakes when the window starts.
  set(TARNWICK_TEST_PAGE_DIST ${CMAKE_BINARY_DIR}/page-test/dist)
  set(TARNWICK_TEST_EMBEDDED_PAGE ${CMAKE_BINARY_DIR}/generated/embedded_test_page.cpp)
  tarnwick_embedded_page(${TARNWICK_TEST_PAGE_DIST} ${TARNWICK_TEST_EMBEDDED_PAGE}
    ENV TARNWICK_PAGE_TEST_BUILD=1 NPM_COMMAND exec --no -- vite build)
  add_executable(tarnwick-launcher-test
    ${CMAKE_SOURCE_DIR}/src/app/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launcher/test_launcher_plugin.cpp
    ${TARNWICK_TEST_EMBEDDED_PAGE})
  target_compile_definitions(tarnwick-launcher-test PRIVATE TARNWICK_TEST_LAUNCHER)
  target_include_directories(tarnwick-launcher-test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/launcher)
  target_link_libraries(tarnwick-launcher-test PRIVATE tarnwick_shell)

  # The window tests close the window as a window manager would, through Xlib.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  # A drop-down's open list is opened with a real press of the mouse (XTest, native_popup.hpp).
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
  target_link_libraries(test_shell PRIVATE PkgConfig::X11 PkgConfig::XTST)
  add_dependencies(test_shell tarnwick-launcher tarnwick-launcher-test)
  target_compile_definitions(test_shell PRIVATE
    TARNWICK_LAUNCHER_PATH="$<TARGET_FILE:tarnwick-launcher>"
    TARNWICK_LAUNCHER_TEST_PATH="$<TARGET_FILE:tarnwick-launcher-test>"
    TARNWICK_PAGE_DIST="${TARNWICK_PAGE_DIST}"
    TARNWICK_TEST_PAGE_DIST="${TARNWICK_TEST_PAGE_DIST}")
  set_tests_properties(shell PROPERTIES TIMEOUT 600)

  # Whole flows in the real window against the real backend, its services faked on loopback.
  file(GLOB shell_e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/*.cpp)
  add_executable(test_shell_e2e ${shell_e2e_sources} ${CMAKE_CURRENT_LIST_DIR}/window_driver.cpp)
  target_link_libraries(test_shell_e2e PRIVATE tarnwick_test_support GTest::gtest_main)
  tarnwick_test_cases(test_shell_e2e)
  add_dependencies(test_shell_e2e tarnwick-launcher-test)
  target_compile_definitions(test_shell_e2e PRIVATE TARNWICK_LAUNCHER_TEST_PATH="$<TARGET_FILE:tarnwick-launcher-test>")
  add_test(NAME shell_e2e COMMAND test_shell_e2e --gtest_brief=1)
  set_tests_properties(shell_e2e PROPERTIES TIMEOUT 1200)

  # Pictures of the window at its two reference sizes, for a person to look at; never run by the
  # tests.
  add_executable(shell_window_pictures ${CMAKE_CURRENT_LIST_DIR}/pictures/window_pictures.cpp ${CMAKE_CURRENT_LIST_DIR}/window_driver.cpp)
  target_link_libraries(shell_window_pictures PRIVATE tarnwick_test_support PkgConfig::X11 PkgConfig::XTST)
  add_dependencies(shell_window_pictures tarnwick-launcher-test)
  target_compile_definitions(shell_window_pictures PRIVATE TARNWICK_LAUNCHER_TEST_PATH="$<TARGET_FILE:tarnwick-launcher-test>")
endif()

if(TARNWICK_BUILD_SHELL)
  # The page's own tests: its logic in Vitest, and the built page of this tree in Debian's
  # Chromium (headless, driven by playwright-core).
  add_test(NAME page_unit COMMAND ${TARNWICK_NPM} run test:unit --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend)
  add_test(NAME page_browser COMMAND ${TARNWICK_NPM} run test:browser --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend)
  set_tests_properties(page_browser PROPERTIES
    ENVIRONMENT "TARNWICK_PAGE_DIST=${TARNWICK_PAGE_DIST}"
    TIMEOUT 900)
endif()
