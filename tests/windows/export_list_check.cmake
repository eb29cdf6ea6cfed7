# The handle API's ordinals against zq.h, with no Windows toolchain needed:
# zq_handle_exports stops with an error when src/api/export_list.h lacks a
# function that zq.h declares, names one it does not, or repeats one.
#   cmake -DSOURCE_DIR=... -P export_list_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/handle_exports.cmake)
zq_handle_exports(${SOURCE_DIR} names ordinals)
list(LENGTH names count)
message(STATUS "src/api/export_list.h gives each of the ${count} functions of zq.h an ordinal")
