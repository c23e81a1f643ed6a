# Driver of the package test (cmake -P). Works in a fresh scratch folder
# under the build tree, so the source tree is never written and two runs
# never share files.
foreach(var BUILD_DIR CONSUMER_DIR SCRATCH_PARENT CXX_COMPILER GENERATOR LIBDIR)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "run_package_test.cmake: ${var} is not set")
  endif()
endforeach()

string(RANDOM LENGTH 12 tag)
set(scratch "${SCRATCH_PARENT}/package-${tag}")
set(prefix "${scratch}/prefix")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")

# Runs a command; any failure ends the test with the command's output.
function(run step)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${step}: ok")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(config_args)
if(BUILD_TYPE)
  set(config_args --config ${BUILD_TYPE})
endif()
# A sanitized library needs its runtime in the program that loads it.
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=address,undefined")
endif()

run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

# ---- find_package(Tessel CONFIG) ----
set(consumer_build "${scratch}/consumer")
run("configure consumer" ${CMAKE_COMMAND}
  -S "${CONSUMER_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  "-DCMAKE_CXX_FLAGS=${sanitize_flags}"
  "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags}")
# The package must come from the scratch prefix, not from some other
# install on this machine.
file(STRINGS "${consumer_build}/CMakeCache.txt" tessel_dir REGEX "^Tessel_DIR:")
string(REGEX REPLACE "^Tessel_DIR:[A-Z]+=" "" tessel_dir "${tessel_dir}")
file(REAL_PATH "${tessel_dir}" tessel_dir)
file(REAL_PATH "${prefix}" real_prefix)
string(FIND "${tessel_dir}" "${real_prefix}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "find_package found Tessel in ${tessel_dir}, not under ${real_prefix}")
endif()
run("build consumer" ${CMAKE_COMMAND} --build "${consumer_build}" ${config_args})
set(app "${consumer_build}/app")
if(NOT EXISTS "${app}" AND BUILD_TYPE)
  set(app "${consumer_build}/${BUILD_TYPE}/app")
endif()
run("run consumer" "${app}")
message(STATUS "${run_output}")
string(REGEX REPLACE "/app$" "/well_app" well_app "${app}")
run("run well consumer" "${well_app}")
message(STATUS "${run_output}")

# ---- pkg-config ----
if(PKG_CONFIG)
  # Only the scratch prefix is searched, so a tessel.pc elsewhere cannot
  # stand in for the installed one.
  set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/${LIBDIR}/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  run("pkg-config" "${PKG_CONFIG}" --cflags --libs tessel)
  string(STRIP "${run_output}" pc_output)
  # A .pc file that names the prefix given at configure time breaks every
  # install made with --prefix, or moved after installing.
  string(FIND "${pc_output}" "${prefix}/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tessel.pc installed under ${prefix} points elsewhere: '${pc_output}'")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_output}")
  separate_arguments(extra_flags UNIX_COMMAND "${sanitize_flags}")
  run("compile with pkg-config" "${CXX_COMPILER}" -std=c++17 ${extra_flags}
    "${CONSUMER_DIR}/main.cpp" ${pc_flags} -o "${scratch}/app_pc")
  run("run pkg-config consumer" ${CMAKE_COMMAND} -E env
    "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${scratch}/app_pc")
else()
  message(STATUS "pkg-config not found: pkg-config step skipped")
endif()

file(REMOVE_RECURSE "${scratch}")
