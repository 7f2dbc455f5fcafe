# Writes OUTPUT with VERSION and the 7-digit revision of SOURCE_DIR, or "unknown" when SOURCE_DIR
# is not the top of a git checkout (a tarball unpacked inside another project's checkout must not
# take that project's revision). The file is rewritten only when its text changes, so unchanged
# trees rebuild nothing.
set(revision "unknown")
find_program(GIT git)
if(GIT)
  execute_process(
    COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel --short=7 HEAD
    OUTPUT_VARIABLE git_output
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result
    ERROR_QUIET)
  if(git_result EQUAL 0 AND git_output MATCHES "^(.+)\n([0-9a-f]+)$")
    set(git_revision "${CMAKE_MATCH_2}")
    file(REAL_PATH "${CMAKE_MATCH_1}" git_top)
    file(REAL_PATH "${SOURCE_DIR}" source_top)
    if(git_top STREQUAL source_top)
      string(SUBSTRING "${git_revision}" 0 7 revision)
    endif()
  endif()
endif()

set(text "// Generated at build time; do not edit.\n#pragma once\n\nnamespace korva {\ninline constexpr char Revision[] = \"${revision}\";\ninline constexpr char Version[] = \"${VERSION}\";\n}  // namespace korva\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" current)
endif()
if(NOT "${current}" STREQUAL "${text}")
  file(WRITE "${OUTPUT}" "${text}")
endif()
