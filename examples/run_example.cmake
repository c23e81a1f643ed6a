# Runs one example (or another program, with ARGS) and holds it to its
# expected output:
#   cmake -DPROGRAM=exe [-DARGS=a;b] -DSOURCE_DIR=top -DEXPECTED=file|"" -P run_example.cmake
# The program runs in SOURCE_DIR; it must exit 0 and print on standard
# output exactly the text of EXPECTED (nothing when EXPECTED is empty). Its
# standard error, where an example names a broken statement, is shown only
# when the run fails.
execute_process(COMMAND ${PROGRAM} ${ARGS}
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
set(want "")
if(EXPECTED)
  file(READ ${EXPECTED} want)
endif()
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} exited with ${rc}\n${err}")
endif()
if(NOT out STREQUAL want)
  message(FATAL_ERROR "${PROGRAM} printed\n${out}\ninstead of\n${want}")
endif()
