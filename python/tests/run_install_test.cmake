# Driver of the installed-module test (cmake -P): installs the build into a
# scratch prefix, then imports the tessel package from the prefix's site
# folder alone (its pure-Python files and type stub with it),
# from a folder outside the trees, and checks that both the module and the
# libTessel it loaded are the installed ones (its RPATH, not the build's).
foreach(var BUILD_DIR SCRATCH_PARENT PYTHON SITE_DIR)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "run_install_test.cmake: ${var} is not set")
  endif()
endforeach()

string(RANDOM LENGTH 12 tag)
set(scratch "${SCRATCH_PARENT}/python-install-${tag}")
set(prefix "${scratch}/prefix")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")

set(config_args)
if(BUILD_TYPE)
  set(config_args --config ${BUILD_TYPE})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}\n${err}")
endif()

set(check [=[
import os, sys
import numpy as np
import tessel
prefix = os.path.realpath(sys.argv[1]) + os.sep
assert os.path.realpath(tessel.__file__).startswith(prefix), tessel.__file__
r = tessel.predict(np.array([[0.0], [1.0]]), np.array([2.0, 4.0]), np.array([[0.0]]), 1e-3)
assert r.P.tolist() == [2.0], r.P
here = os.path.dirname(tessel.__file__)
assert all(os.path.exists(os.path.join(here, f)) for f in ("__init__.pyi", "py.typed", "las.py"))
assert tessel.GRNNRegressor(sigma=1e-3).fit([[0.0], [1.0]], [2.0, 4.0]).predict([[0.0]])[0] == 2.0
with open("/proc/self/maps") as maps:
    libs = {line.split()[-1] for line in maps if "libTessel" in line}
assert libs and all(os.path.realpath(p).startswith(prefix) for p in libs), libs
print("imported", tessel.__file__, "with", sorted(libs))
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "PYTHONPATH=${prefix}/${SITE_DIR}"
          "${PYTHON}" -B -c "${check}" "${prefix}"
  WORKING_DIRECTORY "${scratch}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed module failed (${rc}):\n${out}\n${err}")
endif()
message(STATUS "${out}")
file(REMOVE_RECURSE "${scratch}")
