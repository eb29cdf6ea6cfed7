# The Python package installed as a new user installs it: a fresh virtual
# environment, `pip install <source>/python` with no package index, then
# pip_check.py run from outside the source tree with no ZQWIN32_LIBRARY.
#   cmake -DSOURCE_DIR=... -DWORK=... -DPYTHON=... -P pip_install.cmake
# Prints "ZQ_SKIPPED: <reason>" where Python has no venv with pip.
cmake_minimum_required(VERSION 3.25)

if(NOT PYTHON)
  message("ZQ_SKIPPED: no python3 with venv and ensurepip (Debian: apt-get install python3-venv)")
  return()
endif()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line}\nfailed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${PYTHON} -m venv ${WORK}/venv)
if(WIN32)
  set(venv_python ${WORK}/venv/Scripts/python.exe)
else()
  set(venv_python ${WORK}/venv/bin/python)
endif()

set(clean_env ${CMAKE_COMMAND} -E env --unset=ZQWIN32_LIBRARY --unset=PYTHONPATH
              PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 PYTHONDONTWRITEBYTECODE=1)
run(${clean_env} ${venv_python} -m pip install ${SOURCE_DIR}/python)
run(${clean_env} ${venv_python} ${CMAKE_CURRENT_LIST_DIR}/pip_check.py)
message(STATUS "${out}")
