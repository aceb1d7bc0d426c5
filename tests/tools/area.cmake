add_dependencies(test_tools tarnwick-invoke)
# The tool's own small pieces are tested directly too.
target_include_directories(test_tools PRIVATE ${CMAKE_SOURCE_DIR}/tools)
