# GoogleTest built in this tree from its sources (Debian's libgtest-dev
# ships them in /usr/src/googletest), for a cross build whose target has no
# GoogleTest installed. Its targets GTest::gtest and GTest::gtest_main then
# exist before the tests look for the package, and an empty package file
# tells find_package(GTest) that they are there.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZQ_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest_main)
  message(FATAL_ERROR "${ZQ_GTEST_SOURCE_DIR} made no target GTest::gtest_main")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/googletest-package/GTestConfig.cmake
     "# GoogleTest is built in this tree from ${ZQ_GTEST_SOURCE_DIR}; its targets exist already.\n")
set(GTest_DIR ${PROJECT_BINARY_DIR}/googletest-package CACHE PATH "GoogleTest's package file" FORCE)
