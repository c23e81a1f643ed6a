# The sanitizer build (TESSEL_SANITIZE=ON): the address and undefined-
# behaviour sanitizers on every target, and the run-time options that every
# test of the build runs with. The options live here only. CTest applies
# them to the whole build tree through a file it reads before it runs any
# test (the top folder's TEST_INCLUDE_FILES), whether it is started through
# a preset or in the build folder; options a caller has already exported
# come after these and so take precedence.
#
#   ASAN_OPTIONS
#     allocator_may_return_null=1  the out-of-memory tests need a failed
#                                  allocation back as null, not a report
#     detect_leaks=1               a leak fails the program that leaked
#     abort_on_error=0             a report exits with an error status, so
#                                  death tests tell it from an expected signal
#   UBSAN_OPTIONS
#     print_stacktrace=1           a report shows where it came from
#     halt_on_error=1              and fails the test
if(NOT TESSEL_SANITIZE)
  return()
endif()

add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

set(TESSEL_ASAN_OPTIONS "allocator_may_return_null=1:detect_leaks=1:abort_on_error=0")
set(TESSEL_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")

set(tessel_sanitizer_file ${CMAKE_BINARY_DIR}/sanitizer_options.cmake)
file(WRITE ${tessel_sanitizer_file}
  "# Written by cmake/TesselSanitizers.cmake; read by ctest before any test runs.\n"
  "foreach(pair \"ASAN_OPTIONS=${TESSEL_ASAN_OPTIONS}\" \"UBSAN_OPTIONS=${TESSEL_UBSAN_OPTIONS}\")\n"
  "  string(FIND \"\${pair}\" \"=\" at)\n"
  "  string(SUBSTRING \"\${pair}\" 0 \${at} name)\n"
  "  math(EXPR at \"\${at} + 1\")\n"
  "  string(SUBSTRING \"\${pair}\" \${at} -1 value)\n"
  "  if(DEFINED ENV{\${name}} AND NOT \"\$ENV{\${name}}\" STREQUAL \"\")\n"
  "    set(value \"\${value}:\$ENV{\${name}}\")\n"
  "  endif()\n"
  "  set(ENV{\${name}} \"\${value}\")\n"
  "endforeach()\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${tessel_sanitizer_file})
