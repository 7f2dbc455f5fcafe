# Writes OUTPUT with the 7-digit revision of SOURCE_DIR, or FALLBACK when that is no checkout.
# The file is rewritten only when its text changes, so unchanged trees rebuild nothing.
set(revision "${FALLBACK}")
find_program(GIT git)
if(GIT)
  execute_process(
    COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
    OUTPUT_VARIABLE git_revision
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result
    ERROR_QUIET)
  if(git_result EQUAL 0 AND git_revision MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${git_revision}" 0 7 revision)
  endif()
endif()

set(text "// Generated at build time; do not edit.\n#pragma once\n\nnamespace korva {\ninline constexpr char Revision[] = \"${revision}\";\n}  // namespace korva\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" current)
endif()
if(NOT "${current}" STREQUAL "${text}")
  file(WRITE "${OUTPUT}" "${text}")
endif()
