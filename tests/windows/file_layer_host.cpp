// The Windows file layer, called directly (linked from the static library):
// bytes pass untranslated, exclusive create refuses existing names, the
// rename replaces, failures carry the C runtime's errno values, a file
// the library holds open can still be written and deleted by others, and
// only a leftover that no handle holds open is removed as abandoned.
//
//   zq_file_layer_host
//
// Run it in an empty scratch directory. Exit status 0 when every check passed.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/platform.h"

namespace {

int g_checks = 0;
int g_failures = 0;

void check(bool ok, int line, const char* what) {
  ++g_checks;
  if (ok) return;
  ++g_failures;
  std::fprintf(stderr, "file_layer_host.cpp:%d: FAILED: %s\n", line, what);
}
#define CHECK(cond) check((cond), __LINE__, #cond)

const zq::FileOps& ops = zq::native_file_ops();

// Bytes a text mode would change: CR LF, a lone LF, Ctrl-Z, NUL, 0xFF.
const unsigned char kBinary[] = {0x0D, 0x0A, 0x0A, 0x1A, 0x00, 0xFF, 0x0D};

bool write_new(const char* path, const void* data, uint32_t size) {
  zq::FileHandle h = 0;
  uint32_t put = 0;
  if (ops.create_exclusive(path, &h) != 0) return false;
  bool ok = ops.write(h, data, size, &put) == 0 && put == size;
  return ops.close(h) == 0 && ok;
}

bool holds(const char* path, const void* data, uint32_t size) {
  zq::FileHandle h = 0;
  if (ops.open_read(path, &h) != 0) return false;
  unsigned char buffer[64];
  uint32_t got = 0;
  bool ok = ops.read(h, buffer, sizeof buffer, &got) == 0 && got == size &&
            std::memcmp(buffer, data, size) == 0;
  ops.close(h);
  return ok;
}

void binary_round_trip() {
  zq::FileHandle h = 0;
  CHECK(ops.create_exclusive("fl\\binary", &h) == 0);
  uint32_t put = 0, got = 0;
  uint64_t position = 99;
  CHECK(ops.write(h, kBinary, sizeof kBinary, &put) == 0 && put == sizeof kBinary);
  CHECK(ops.sync(h) == 0);
  CHECK(ops.seek(h, 0, zq::SeekFrom::current, &position) == 0 && position == sizeof kBinary);
  CHECK(ops.seek(h, 2, zq::SeekFrom::start, &position) == 0 && position == 2);
  unsigned char buffer[16] = {};
  CHECK(ops.read(h, buffer, sizeof buffer, &got) == 0 && got == sizeof kBinary - 2);
  CHECK(std::memcmp(buffer, kBinary + 2, sizeof kBinary - 2) == 0);
  CHECK(ops.read(h, buffer, sizeof buffer, &got) == 0 && got == 0);  // end of file
  CHECK(ops.seek(h, -100, zq::SeekFrom::current, &position) == EINVAL);
  CHECK(ops.close(h) == 0);
  CHECK(holds("fl\\binary", kBinary, sizeof kBinary));
}

void exclusive_create() {
  CHECK(write_new("fl\\kept", "keep me", 7));
  zq::FileHandle h = 0;
  CHECK(ops.create_exclusive("fl\\kept", &h) == EEXIST);
  CHECK(holds("fl\\kept", "keep me", 7));
  CHECK(ops.name_taken("fl\\kept"));
  CHECK(ops.name_taken("fl"));  // a directory takes its name too
  CHECK(!ops.name_taken("fl\\free"));
}

void replacing_rename() {
  CHECK(write_new("fl\\old", "old", 3));
  CHECK(write_new("fl\\new", "new!", 4));
  CHECK(ops.rename_replace("fl\\new", "fl\\old") == 0);
  CHECK(holds("fl\\old", "new!", 4));
  CHECK(!ops.name_taken("fl\\new"));
  CHECK(ops.rename_replace("fl\\new", "fl\\other") == ENOENT);
}

void errno_values() {
  zq::FileHandle h = 0;
  CHECK(ops.open_read("fl\\missing", &h) == ENOENT);
  CHECK(ops.open_read("no-such-folder\\file", &h) == ENOENT);
  CHECK(ops.create_exclusive("no-such-folder\\file", &h) == ENOENT);
  CHECK(ops.remove("fl\\missing") == ENOENT);
  CHECK(ENOENT == 2 && EACCES == 13 && EMFILE == 24 && ENOSPC == 28);
  // A directory is no file to read.
  CHECK(ops.open_read("fl", &h) == EACCES);
}

void sharing() {
  CHECK(write_new("fl\\shared", "shared", 6));
  zq::FileHandle h = 0;
  CHECK(ops.open_read("fl\\shared", &h) == 0);
  // Another program opens it for writing and deletes it while the library
  // holds it open: neither is refused.
  HANDLE other = CreateFileA("fl\\shared", GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  CHECK(other != INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  CHECK(DeleteFileA("fl\\shared") != 0);
  CHECK(ops.close(h) == 0);
  CHECK(!ops.name_taken("fl\\shared"));
}

void leftovers() {
  CHECK(write_new("fl\\left", "l", 1));
  CHECK(ops.remove_abandoned("fl\\left") == 0 && !ops.name_taken("fl\\left"));
  CHECK(ops.remove_abandoned("fl\\left") == 0);  // already free
  CHECK(ops.remove_abandoned("fl") == EEXIST);    // a directory is no leftover
  zq::FileHandle h = 0, mark = 0;
  CHECK(ops.create_exclusive("fl\\live", &h) == 0);
  CHECK(ops.mark_live(h, "fl\\live", &mark) == 0);
  CHECK(ops.remove_abandoned("fl\\live") == EBUSY);
  CHECK(ops.close(h) == 0);
  CHECK(ops.remove_abandoned("fl\\live") == EBUSY);  // the mark outlasts the close
  CHECK(ops.rename_replace("fl\\live", "fl\\committed") == 0);  // and lets the rename pass
  ops.release(mark);
  CHECK(ops.remove_abandoned("fl\\committed") == 0 && !ops.name_taken("fl\\committed"));

  // Old enough or not, by the file's last write; a marked one stays at any age.
  CHECK(write_new("fl\\aged", "a", 1));
  CHECK(ops.remove_stale("fl\\aged", 3600) == EBUSY && ops.name_taken("fl\\aged"));
  HANDLE f = CreateFileA("fl\\aged", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(f != INVALID_HANDLE_VALUE);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= 2ull * 3600 * 10000000;  // two hours back
  FILETIME then{t.LowPart, t.HighPart};
  CHECK(SetFileTime(f, nullptr, nullptr, &then) != 0);
  CloseHandle(f);
  zq::FileHandle held = 0;
  CHECK(ops.open_read("fl\\aged", &held) == 0);
  CHECK(ops.remove_stale("fl\\aged", 3600) == EBUSY);  // another handle holds it
  ops.close(held);
  int seen = 0;
  CHECK(ops.list_directory("fl\\", [](void* c, const char* name) {
          if (std::strcmp(name, "aged") == 0) ++*static_cast<int*>(c);
        }, &seen) == 0);
  CHECK(seen == 1);
  CHECK(ops.remove_stale("fl\\aged", 3600) == 0 && !ops.name_taken("fl\\aged"));
  CHECK(ops.remove_stale("fl", 0) == EEXIST);
}

}  // namespace

int main() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  CreateDirectoryA("fl", nullptr);
  binary_round_trip();
  exclusive_create();
  replacing_rename();
  errno_values();
  sharing();
  leftovers();
  CHECK(ops.thread_id() == GetCurrentThreadId());
  CHECK(ops.remove("fl\\kept") == 0 && !ops.name_taken("fl\\kept"));
  std::printf("file_layer_host: %d checks, %d failed\n", g_checks, g_failures);
  return g_failures == 0 ? 0 : 1;
}
