# zq_atomic: what a program needs to link for 64-bit std::atomic loads and
# stores. Where the processor has no 64-bit atomic instructions (32-bit
# PowerPC, some ARM and MIPS), the compiler turns them into calls to
# __atomic_load_8 and friends, which live in libatomic; elsewhere they are
# instructions and nothing is linked.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(zq_atomic_probe [=[
#include <atomic>
#include <cstdint>
std::atomic<std::uint64_t> value{0};
int main(int argc, char**) {
  value.store(static_cast<std::uint64_t>(argc) << 40);
  value.fetch_add(1);
  return static_cast<int>(value.load() >> 40);
}
]=])

cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("${zq_atomic_probe}" ZQ_ATOMIC64_BUILTIN)
if(NOT ZQ_ATOMIC64_BUILTIN)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${zq_atomic_probe}" ZQ_ATOMIC64_WITH_LIBATOMIC)
endif()
cmake_pop_check_state()

add_library(zq_atomic INTERFACE)
if(ZQ_ATOMIC64_BUILTIN)
  message(STATUS "64-bit atomics: built in")
elseif(ZQ_ATOMIC64_WITH_LIBATOMIC)
  message(STATUS "64-bit atomics: with libatomic")
  target_link_libraries(zq_atomic INTERFACE atomic)
else()
  message(WARNING "64-bit atomics link neither without nor with libatomic: zq may fail to link")
endif()
