#include "memory_files.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace zqfuzz {
namespace {

// A run of either target holds at most the archive, the temporary archive
// and a second archive at once; a few more leave room without hiding a
// leak for long.
constexpr int kFiles = 8;
constexpr int kHandles = 8;
// Handles start here so that a stray small number (0, a descriptor the
// library made up) is never mistaken for one of ours; live marks have
// numbers of their own, so that one passed for the other traps.
constexpr zq::FileHandle kFirstHandle = 1000;
constexpr zq::FileHandle kFirstMark = 2000;
// A writer that runs away fills memory, not a disk; stop it as a full disk
// would, long before the process dies of it.
constexpr uint64_t kMaxFileSize = uint64_t{16} << 20;

struct File {
  bool present;  // reachable by its name
  std::string name;
  Bytes bytes;
  int users;     // open handles; a removed file lives on until the last closes
  bool marked;   // a live writer's mark holds it (mark_live until release)
};

struct Handle {
  bool open;
  bool writable;
  int file;
  uint64_t position;
};

File g_files[kFiles];
Handle g_handles[kHandles];

void check(bool ok) {
  if (!ok) __builtin_trap();
}

int find_file(const char* name) {
  for (int k = 0; k < kFiles; ++k) {
    if (g_files[k].present && std::strcmp(g_files[k].name.c_str(), name) == 0) return k;
  }
  return -1;
}

int free_file() {
  for (int k = 0; k < kFiles; ++k) {
    if (!g_files[k].present && g_files[k].users == 0 && !g_files[k].marked) return k;
  }
  return -1;
}

int free_handle() {
  for (int k = 0; k < kHandles; ++k) {
    if (!g_handles[k].open) return k;
  }
  return -1;
}

Handle& handle_of(zq::FileHandle handle) {
  zq::FileHandle index = handle - kFirstHandle;
  check(index >= 0 && index < kHandles && g_handles[index].open);
  return g_handles[index];
}

// Drops the bytes but keeps the vector's storage, so that the next run's
// files grow without allocating.
void release(File& f) {
  f.present = false;
  f.name.clear();
  f.bytes.clear();
}

void unlink_file(int k) {
  g_files[k].present = false;
  if (g_files[k].users == 0 && !g_files[k].marked) release(g_files[k]);
}

int open_on(int file, bool writable, zq::FileHandle* handle) {
  int h = free_handle();
  if (h < 0) return EMFILE;
  g_handles[h] = {true, writable, file, 0};
  ++g_files[file].users;
  *handle = kFirstHandle + h;
  return 0;
}

int open_read(const char* path, zq::FileHandle* handle) {
  int k = find_file(path);
  if (k < 0) return ENOENT;
  return open_on(k, false, handle);
}

int create_exclusive(const char* path, zq::FileHandle* handle) {
  if (find_file(path) >= 0) return EEXIST;
  int k = free_file();
  if (k < 0) return ENOSPC;
  if (free_handle() < 0) return EMFILE;
  g_files[k].present = true;
  g_files[k].name = path;
  g_files[k].bytes.clear();
  return open_on(k, true, handle);
}

int read_bytes(zq::FileHandle handle, void* buffer, uint32_t count, uint32_t* got) {
  Handle& h = handle_of(handle);
  const Bytes& bytes = g_files[h.file].bytes;
  uint64_t n = h.position < bytes.size() ? std::min<uint64_t>(count, bytes.size() - h.position) : 0;
  if (n > 0) std::memcpy(buffer, bytes.data() + h.position, n);
  h.position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

int write_bytes(zq::FileHandle handle, const void* buffer, uint32_t count, uint32_t* put) {
  Handle& h = handle_of(handle);
  *put = 0;
  if (!h.writable) return EBADF;
  if (h.position + count > kMaxFileSize) return ENOSPC;
  Bytes& bytes = g_files[h.file].bytes;
  if (bytes.size() < h.position + count) bytes.resize(h.position + count);  // a gap reads as zeros
  if (count > 0) std::memcpy(bytes.data() + h.position, buffer, count);
  h.position += count;
  *put = count;
  return 0;
}

int seek(zq::FileHandle handle, int64_t offset, zq::SeekFrom from, uint64_t* position) {
  Handle& h = handle_of(handle);
  int64_t base = from == zq::SeekFrom::start ? 0 : static_cast<int64_t>(h.position);
  if (offset < -base || offset > INT64_MAX - base) return EINVAL;
  h.position = static_cast<uint64_t>(base + offset);
  *position = h.position;
  return 0;
}

int sync(zq::FileHandle handle) {
  handle_of(handle);  // nothing to flush, but the handle must be one of ours
  return 0;
}

int close_file(zq::FileHandle handle) {
  Handle& h = handle_of(handle);
  File& f = g_files[h.file];
  h.open = false;
  if (--f.users == 0 && !f.present && !f.marked) release(f);
  return 0;
}

int remove_file(const char* path) {
  int k = find_file(path);
  if (k < 0) return ENOENT;
  unlink_file(k);
  return 0;
}

int rename_replace(const char* from, const char* to) {
  int k = find_file(from);
  if (k < 0) return ENOENT;
  int old = find_file(to);
  if (old == k) return 0;  // the same file: nothing changes, as with rename(2)
  if (old >= 0) unlink_file(old);
  g_files[k].name = to;
  return 0;
}

bool name_taken(const char* path) { return find_file(path) >= 0; }

// Any fixed number does: one thread, and the temporary names it makes are
// only ever seen by this layer.
uint32_t thread_id() { return 4711; }

int mark_live(zq::FileHandle handle, const char* path, zq::FileHandle* mark) {
  const Handle& h = handle_of(handle);
  if (find_file(path) != h.file || g_files[h.file].marked) return EEXIST;
  g_files[h.file].marked = true;
  *mark = kFirstMark + h.file;
  return 0;
}

void release_mark(zq::FileHandle mark) {
  zq::FileHandle index = mark - kFirstMark;
  check(index >= 0 && index < kFiles && g_files[index].marked);
  File& f = g_files[index];
  f.marked = false;
  if (f.users == 0 && !f.present) release(f);
}

// As on disk: a file a live writer marks stays; any other goes.
int remove_abandoned(const char* path) {
  int k = find_file(path);
  if (k < 0) return 0;
  if (g_files[k].marked) return EBUSY;
  unlink_file(k);
  return 0;
}

// There are no links here: every path is its own target.
int final_target(const char* path, char* target, uint32_t size) {
  size_t length = std::strlen(path);
  if (length >= size) return ENAMETOOLONG;
  std::memcpy(target, path, length + 1);
  return 0;
}

int truncate_file(zq::FileHandle handle, uint64_t size) {
  const Handle& h = handle_of(handle);
  check(h.writable && size <= (uint64_t{1} << 32));
  g_files[h.file].bytes.resize(static_cast<size_t>(size));
  return 0;
}

// Nor permissions or groups to carry over.
int copy_attributes(const char* from, zq::FileHandle handle) {
  (void)from;
  handle_of(handle);
  return 0;
}

// The files directly in dir: their names begin with it and hold no
// separator after it.
int list_directory(const char* dir, void (*visit)(void* context, const char* name), void* context) {
  const size_t length = std::strlen(dir);
  for (int k = 0; k < kFiles; ++k) {
    if (!g_files[k].present || g_files[k].name.compare(0, length, dir) != 0) continue;
    const std::string rest = g_files[k].name.substr(length);
    if (rest.empty() || rest.find_first_of("/\\") != std::string::npos) continue;
    visit(context, rest.c_str());
  }
  return 0;
}

// Every file here was written during this run, so none is old enough to be
// swept as stale.
int remove_stale(const char* path, int64_t min_age) {
  if (find_file(path) < 0) return 0;
  return min_age > 0 ? EBUSY : remove_abandoned(path);
}

constexpr zq::FileOps kMemoryOps = {
    open_read,  create_exclusive, read_bytes,       write_bytes,  seek,           sync,
    close_file, remove_file,      rename_replace,   name_taken,   thread_id,      mark_live,
    release_mark, remove_abandoned, final_target, truncate_file, copy_attributes, list_directory,
    remove_stale,
};

}  // namespace

MemoryFiles::MemoryFiles() {
  clear();
  zq::set_file_ops(&kMemoryOps);
}

MemoryFiles::~MemoryFiles() { zq::set_file_ops(nullptr); }

void MemoryFiles::clear() {
  check(open_handles() == 0);
  for (File& f : g_files) {
    release(f);
    f.users = 0;
    f.marked = false;
  }
}

void MemoryFiles::put(const std::string& name, const uint8_t* data, size_t size) {
  int k = find_file(name.c_str());
  if (k >= 0) unlink_file(k);
  k = free_file();
  check(k >= 0);
  g_files[k].present = true;
  g_files[k].name = name;
  g_files[k].bytes.assign(data, data + size);
}

const Bytes* MemoryFiles::find(const std::string& name) const {
  int k = find_file(name.c_str());
  return k < 0 ? nullptr : &g_files[k].bytes;
}

std::vector<std::string> MemoryFiles::names() const {
  std::vector<std::string> all;
  for (const File& f : g_files) {
    if (f.present) all.push_back(f.name);
  }
  return all;
}

int MemoryFiles::open_handles() const {
  int n = 0;
  for (const Handle& h : g_handles) n += h.open;
  for (const File& f : g_files) n += f.marked;
  return n;
}

}  // namespace zqfuzz
