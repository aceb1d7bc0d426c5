# Writes a C++ source that holds one file's bytes as an array.
# Usage: cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAMESPACE=NS -DSYMBOL=NAME -P embed_file.cmake
# The source defines `const unsigned char NS::NAME[]` and `const std::size_t NS::NAME_size`.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
# Line breaks keep the generated file readable for a compiler diagnostic.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace ${NAMESPACE} {\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "const std::size_t ${SYMBOL}_size = ${byte_count};\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
