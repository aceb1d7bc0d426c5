# The page's command names are read from its sources and checked against the shell's permissions.
target_compile_definitions(test_app PRIVATE TARNWICK_PAGE_SOURCE_DIR="${CMAKE_SOURCE_DIR}/frontend/src")
target_link_libraries(test_app PRIVATE tarnwick_shell_logic)
