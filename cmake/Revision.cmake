# Generates revision.h on every build: the short revision of the source tree, so that a binary
# always names the tree it was built from ("unknown" outside a git checkout of this project,
# such as a release tarball), and the project's version.
set(KORVA_REVISION_HEADER "${CMAKE_BINARY_DIR}/generated/revision.h")

add_custom_target(korva_revision_header
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${KORVA_REVISION_HEADER}
          -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteRevision.cmake
  BYPRODUCTS ${KORVA_REVISION_HEADER}
  COMMENT "Recording the source revision")

add_library(korva_revision INTERFACE)
target_include_directories(korva_revision INTERFACE "${CMAKE_BINARY_DIR}/generated")
add_dependencies(korva_revision korva_revision_header)
