# Writes a C++ source that holds the bytes of a file, so that a program can
# carry another one inside it:
#   cmake -DINPUT=FILE -DOUTPUT=SOURCE.cpp -DNAMESPACE=NS -DNAME=NAME -P embed_file.cmake
# SOURCE.cpp defines NS::NAME(), which returns a std::span<const unsigned
# char> over the bytes.  It is written under a temporary name and renamed into place, so
# that an interrupted build leaves no half-written source behind.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# Sixteen bytes to a line.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.part"
  "// Generated from ${input_name} by cmake/embed_file.cmake; do not edit.\n"
  "#include <span>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "namespace {\n"
  "const unsigned char bytes[${size}] = {\n${bytes}\n};\n"
  "} // namespace\n\n"
  "std::span<const unsigned char> ${NAME}()\n{\n    return bytes;\n}\n\n"
  "} // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
