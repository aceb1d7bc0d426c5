# The command tests drive the developer tool.
add_dependencies(test_modpack tarnwick-invoke)
