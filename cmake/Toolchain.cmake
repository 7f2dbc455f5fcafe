# Stops the configuration with one line when the compiler or its standard library lacks what
# the code is written against (C++23's std::expected), instead of thousands of errors later.
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([=[
#include <expected>
#if !defined(__cpp_lib_expected) || __cpp_lib_expected < 202202L
#error "no std::expected"
#endif
int main() {
  const std::expected<int, int> value = 0;
  return *value;
}
]=] KORVA_HAVE_STD_EXPECTED)
unset(CMAKE_REQUIRED_QUIET)

if(NOT KORVA_HAVE_STD_EXPECTED)
  message(FATAL_ERROR
    "${PROJECT_NAME} needs a C++23 compiler and standard library with std::expected, "
    "such as GCC 12 or later: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} "
    "(${CMAKE_CXX_COMPILER}) has none.")
endif()
