# Generates revision.h with the short revision of the source tree on every build, so that a
# binary always names the tree it was built from. Outside a git checkout the fallback is used.
set(KORVA_REVISION_FALLBACK "0000000")
set(KORVA_REVISION_HEADER "${CMAKE_BINARY_DIR}/generated/revision.h")

add_custom_target(korva_revision_header
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${KORVA_REVISION_HEADER}
          -DFALLBACK=${KORVA_REVISION_FALLBACK}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteRevision.cmake
  BYPRODUCTS ${KORVA_REVISION_HEADER}
  COMMENT "Recording the source revision")

add_library(korva_revision INTERFACE)
target_include_directories(korva_revision INTERFACE "${CMAKE_BINARY_DIR}/generated")
add_dependencies(korva_revision korva_revision_header)
