# Writes a C++ source that holds INPUT's bytes, returned by FUNCTION in namespace
# tw::shell. Usage: cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -DHEADER=... -P embed_binary.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace tw::shell {\nnamespace {\nconst unsigned char kBytes[] = {\n  ${bytes}\n};\n}  // namespace\n\n"
  "std::span<const unsigned char> ${FUNCTION}() { return kBytes; }\n\n}  // namespace tw::shell\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
