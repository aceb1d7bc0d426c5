add_dependencies(test_tools tarnwick-invoke)
