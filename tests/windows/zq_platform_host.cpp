// zq.exe's platform layer on Windows, called directly: a leftover temporary
// of a killed zq is taken over while one a live zq holds is left alone, a
// file is put under its name in one step (refused over an existing name
// unless replacing, never over a directory), the archive file of create
// replaces the old archive only at its commit, private temporaries leave
// nothing, the target directory cannot be renamed while zq works in it,
// long paths take the long form, the threads, the lock and the condition
// variable count right, and a library is not loaded from the current
// directory.
//
//   zq_platform_host
//
// Run it in an empty scratch directory. Exit status 0 when every check passed.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/archive_file.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/output_file.h"
#include "platform/shared_library.h"
#include "platform/temp_file.h"
#include "platform/threads.h"
#include "platform/windows/wide_text.h"

namespace {

using namespace zqtool::platform;

int g_failures = 0;

void check(bool ok, int line, const char* what) {
  if (ok) return;
  ++g_failures;
  std::fprintf(stderr, "zq_platform_host.cpp:%d: FAILED: %s\n", line, what);
}
#define CHECK(cond) check((cond), __LINE__, #cond)

void write_file(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put = 0;
  if (h == INVALID_HANDLE_VALUE || !WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  CloseHandle(h);
}

std::string read_file(const std::string& path) {
  File f;
  if (open_for_reading(path, &f) != 0) return "<missing>";
  std::string text;
  char buffer[4096];
  for (int64_t n; (n = read_some(f.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  list_directory(dir, &names);
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

std::string temp_name(int counter) {
  return ".zq-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter) + ".tmp";
}

HANDLE hold(const std::string& path);

// Writes text to a new OutputFile in dir and places it under name.
int extract_one(const Directory& dir, const std::string& name, const std::string& text, bool replace,
                std::string* taken = nullptr) {
  OutputFile out;
  if (int err = out.open(dir)) return err;
  if (taken != nullptr) {
    for (const std::string& n : names_in("out")) {
      if (n.rfind(".zq-", 0) == 0 && read_file("out/" + n).empty()) *taken = n;
    }
  }
  if (int err = write_all(out.handle(), text.data(), text.size())) return err;
  if (int err = out.close()) return err;
  const int err = out.place(name, replace);
  if (err != 0) out.discard();
  return err;
}

void output_files() {
  CreateDirectoryA("out", nullptr);
  Directory dir;
  CHECK(dir.open("out") == 0);
  // A leftover of a killed zq of this process id: no handle holds it.
  write_file("out/" + temp_name(0), "left over");
  std::string taken;
  CHECK(extract_one(dir, "a.txt", "first", false, &taken) == 0);
  CHECK(taken == temp_name(0));
  CHECK(read_file("out/a.txt") == "first");
  CHECK(names_in("out") == std::vector<std::string>{"a.txt"});

  // One that a live zq holds stays as it is; the next name is taken.
  write_file("out/" + temp_name(0), "live");
  HANDLE live = hold("out/" + temp_name(0));
  CHECK(live != INVALID_HANDLE_VALUE);
  CHECK(extract_one(dir, "b.txt", "second", false, &taken) == 0);
  CHECK(taken == temp_name(1));
  CHECK(read_file("out/" + temp_name(0)) == "live");
  CloseHandle(live);
  DeleteFileA(("out/" + temp_name(0)).c_str());

  // Without replace an existing name is refused and kept; with it the file
  // takes its place; a directory is never replaced. No temporary stays.
  CHECK(extract_one(dir, "a.txt", "again", false) == EEXIST);
  CHECK(read_file("out/a.txt") == "first");
  CHECK(extract_one(dir, "a.txt", "replaced", true) == 0);
  CHECK(read_file("out/a.txt") == "replaced");
  // A file another program holds without sharing deletion cannot be
  // replaced: refused access, and it stays as it is.
  HANDLE editor = CreateFileA("out/a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(extract_one(dir, "a.txt", "while held", true) == EACCES);
  CloseHandle(editor);
  CHECK(read_file("out/a.txt") == "replaced");
  CreateDirectoryA("out/sub", nullptr);
  CHECK(extract_one(dir, "sub", "over a directory", true) == EISDIR);
  CHECK(names_in("out") == (std::vector<std::string>{"a.txt", "b.txt", "sub"}));

  // A UTF-8 name goes through the wide calls and comes back the same.
  CHECK(extract_one(dir, "caf\xC3\xA9 \xE2\x82\xAC.txt", "euro", false) == 0);
  CHECK(has(names_in("out"), "caf\xC3\xA9 \xE2\x82\xAC.txt"));
  CHECK(GetFileAttributesW(L"out\\caf\u00e9 \u20ac.txt") != INVALID_FILE_ATTRIBUTES);

  // While zq works in it, the directory keeps its name.
  CHECK(!MoveFileExA("out", "moved", 0));
  FileInfo info;
  CHECK(dir.look("a.txt", &info) == 0 && info.kind == FileKind::kRegular && info.size == 8);
  CHECK(dir.look("absent", &info) == ENOENT);
  Directory not_one;
  CHECK(not_one.open("out/a.txt") == ENOTDIR);
}

std::string archive_temp(char letter) {
  char name[16];
  std::snprintf(name, sizeof name, "ZQTMP%c%05u", letter, static_cast<unsigned>(thread_id() % 100000));
  return name;
}

HANDLE hold(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

void archive_files() {
  write_file("arch.zq", "old archive");
  write_file(archive_temp('a'), "left over");  // a killed writer's: taken over
  {
    ArchiveFile archive;
    CHECK(archive.open("arch.zq") == 0);
    CHECK(read_file(archive_temp('a')).empty());
    CHECK(write_all_at(archive.handle(), "new archive", 11, 0) == 0);
    CHECK(read_file("arch.zq") == "old archive");  // until the commit
    CHECK(archive.commit() == 0);
  }
  CHECK(read_file("arch.zq") == "new archive");
  CHECK(read_file(archive_temp('a')) == "<missing>");

  // Live writers' temporaries are passed over; one given up goes with the
  // thread's cleanup slot, which its open armed.
  write_file(archive_temp('a'), "live a");
  write_file(archive_temp('b'), "live b");
  HANDLE live_a = hold(archive_temp('a'));
  HANDLE live_b = hold(archive_temp('b'));
  {
    ArchiveFile archive;
    CHECK(archive.open("arch.zq") == 0);
    CHECK(read_file(archive_temp('c')).empty());
    CHECK(write_all(archive.handle(), "abandoned", 9) == 0);
  }
  CHECK(cleanup_remove());
  CHECK(read_file(archive_temp('c')) == "<missing>");
  CHECK(read_file(archive_temp('a')) == "live a");
  CHECK(read_file(archive_temp('b')) == "live b");
  CHECK(read_file("arch.zq") == "new archive");
  CloseHandle(live_a);
  CloseHandle(live_b);
  DeleteFileA(archive_temp('a').c_str());
  DeleteFileA(archive_temp('b').c_str());
}

void temporaries() {
  File spool;
  CHECK(private_temp_file(&spool) == 0);
  CHECK(write_all(spool.get(), "0123456789", 10) == 0);
  char got[4] = {};
  CHECK(read_at(spool.get(), got, 3, 4) == 3 && std::string(got, 3) == "456");
  CHECK(truncate_to(spool.get(), 5) == 0);
  FileInfo info;
  CHECK(info_of(spool.get(), &info) == 0 && info.size == 5);
  File copy;
  CHECK(duplicate(spool.get(), &copy) == 0);
  spool.close();
  CHECK(read_at(copy.get(), got, 4, 0) == 4);
  File spill;
  CHECK(spill_file_in("", &spill) == 0);
  CHECK(write_all_at(spill.get(), "spill", 5, 0) == 0);
  CHECK(names_in(".").size() > 0);
  copy.close();
  spill.close();
  for (const std::string& name : names_in(".")) CHECK(name.rfind(".zq-spill-", 0) != 0);
}

// Paths go to the wide calls as they are up to the classic limit, beyond it
// absolute and in the long form; text round-trips through UTF-16.
void paths() {
  using zqtool::win::file_path;
  CHECK(file_path("out/a.txt") == L"out/a.txt");
  CHECK(file_path("caf\xC3\xA9") == L"caf\u00e9");
  const std::string deep = std::string(150, 'd') + "\\" + std::string(150, 'e') + "\\f.txt";
  const std::wstring long_form = file_path(deep);
  wchar_t here[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  CHECK(long_form == L"\\\\?\\" + std::wstring(here, n) + L"\\" + zqtool::win::widen(deep));
  CHECK(file_path("\\\\server\\share\\" + deep) == L"\\\\?\\UNC\\server\\share\\" + zqtool::win::widen(deep));
  const std::string text = "na\xC3\xAFve \xE2\x82\xAC \xF0\x9F\x98\x80";
  bool exact = false;
  CHECK(zqtool::win::narrow(zqtool::win::widen(text, &exact)) == text && exact);
  CHECK(zqtool::win::widen("bad \xFF byte", &exact) == L"bad \ufffd byte" && !exact);
}

void threads() {
  Mutex mutex;
  ConditionVariable ready;
  int count = 0;
  int done = 0;
  std::vector<Thread> workers;
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<Mutex> lock(mutex);
        ++count;
      }
      std::lock_guard<Mutex> lock(mutex);
      ++done;
      ready.notify_all();
    });
  }
  {
    std::unique_lock<Mutex> lock(mutex);
    CHECK(ready.wait_for(lock, std::chrono::milliseconds(20000), [&] { return done == 6; }));
    CHECK(!ready.wait_for(lock, std::chrono::milliseconds(10), [] { return false; }));
  }
  for (Thread& t : workers) t.join();
  CHECK(count == 60000);
  CHECK(hardware_threads() > 0);
}

// A library put in the current directory under a name the system has not
// is not loaded by that name, though it loads by its full path; one of the
// system directory is.
void libraries() {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  CHECK(n > 0 && n < MAX_PATH);
  CHECK(CopyFileW((std::wstring(system, n) + L"\\version.dll").c_str(), L"zqplanted.dll", FALSE) != 0);
  std::string why;
  // By name first: a module once loaded is found again by its name alone.
  CHECK(load_library("zqplanted.dll", &why) == nullptr && !why.empty());
  char here[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, here);
  CHECK(load_library((std::string(here, length) + "\\zqplanted.dll").c_str(), &why) != nullptr);
  void* kernel = load_library("kernel32.dll", &why);
  CHECK(kernel != nullptr && library_function(kernel, "GetTickCount") != nullptr);
}

}  // namespace

int main() {
  output_files();
  archive_files();
  temporaries();
  paths();
  threads();
  libraries();
  if (g_failures > 0) {
    std::fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  std::printf("all checks passed\n");
  return 0;
}
