// Caller-owned storage for a handle-API instance, aligned as zq.h asks,
// allocated once by a benchmark as a host would keep it across entries.
#pragma once

#include <cstddef>
#include <new>

#include "zq.h"

namespace zqbench {

class InstanceMemory {
 public:
  explicit InstanceMemory(size_t size)
      : size_(size), memory_(::operator new(size, std::align_val_t{ZQ_INSTANCE_ALIGN})) {}
  ~InstanceMemory() { ::operator delete(memory_, std::align_val_t{ZQ_INSTANCE_ALIGN}); }
  InstanceMemory(const InstanceMemory&) = delete;
  InstanceMemory& operator=(const InstanceMemory&) = delete;

  void* data() const { return memory_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void* memory_;
};

}  // namespace zqbench
