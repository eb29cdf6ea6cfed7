// zq.hpp - a thin C++20 layer over the handle API of zq.h.
//
// Header only: nothing of it is in the library. Unlike the library it
// allocates (each owner takes its instance storage from operator new), and
// it throws only what operator new and the caller's own sinks throw.
//
//   zq::reader r;                        // storage allocated, nothing open
//   if (auto ec = r.open("a.zq")) ...    // std::error_code, zq::error_category()
//   auto list = r.entries();
//   for (const zq::entry& e : list) ...  // e.name, e.original_size, ...
//   if (list.error()) ...                // why the walk ended early, if it did
//   std::error_code ec;
//   if (auto e = r.find("readme.txt", ec)) r.read(*e, 0, [&](std::span<const std::byte> b) { ... });
//
//   zq::writer w;
//   w.open("b.zq"); w.add("hello.txt", "hello\n"); w.add_file("/etc/hosts"); w.finish();
//
// Every failure is a std::error_code of zq::error_category(): its value is
// the positive code of zq.h (a ZQ_ERR_ code or the platform's errno), its
// message() is zq_strerror's, and errno values compare equal to the
// std::errc conditions, so `ec == std::errc::no_such_file_or_directory`
// holds for a missing file and `ec == zq::errc::crc` for a bad CRC.
//
// Names and paths given as std::string reach the library as C strings, so
// one that holds a NUL byte would be taken cut short at it, as another name
// or another file. Every call given such a string refuses it with EINVAL
// (`ec == std::errc::invalid_argument`) before the library is called:
// nothing is done, an archive open stays open, and the instance's error()
// does not change. A call given a const char* takes it as it stands.
//
// The owners follow the C instances: one owner is used by one thread at a
// time, different owners by different threads at once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <concepts>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "zq.h"

namespace zq {

// ------------------------------------------------------------------ errors

// The library's own codes, for comparisons with a std::error_code: a value
// for each code of ZQ_ERROR_LIST (zq_common.h), which the checks below hold
// to that list, so a code added there and not here fails to compile.
#define ZQ_HPP_ERRC_LIST_(X)                \
  X(bad_method, ZQ_ERR_BAD_METHOD)          \
  X(bad_version, ZQ_ERR_BAD_VERSION)        \
  X(expanded, ZQ_ERR_EXPANDED)              \
  X(crc, ZQ_ERR_CRC)                        \
  X(size, ZQ_ERR_SIZE)                      \
  X(bad_code, ZQ_ERR_BAD_CODE)              \
  X(not_found, ZQ_ERR_NOT_FOUND)            \
  X(no_more, ZQ_ERR_NO_MORE)                \
  X(tag_refused, ZQ_ERR_TAG_REFUSED)        \
  X(tag8, ZQ_ERR_TAG8)                      \
  X(truncated, ZQ_ERR_TRUNCATED)            \
  X(no_archive, ZQ_ERR_NO_ARCHIVE)          \
  X(stopped, ZQ_ERR_STOPPED)                \
  X(copy_records, ZQ_ERR_COPY_RECORDS)      \
  X(copy_name, ZQ_ERR_COPY_NAME)            \
  X(copy_unchecked, ZQ_ERR_COPY_UNCHECKED)  \
  X(name_directory, ZQ_ERR_NAME_DIRECTORY)  \
  X(name_separator, ZQ_ERR_NAME_SEPARATOR)  \
  X(name_control, ZQ_ERR_NAME_CONTROL)      \
  X(name_taken, ZQ_ERR_NAME_TAKEN)          \
  X(salvage_limit, ZQ_ERR_SALVAGE_LIMIT)

#define ZQ_HPP_ERRC_ITEM_(name, code) name = code,
enum class errc { ZQ_HPP_ERRC_LIST_(ZQ_HPP_ERRC_ITEM_) };
#undef ZQ_HPP_ERRC_ITEM_

namespace detail {

// Every zq::errc value, and every code of ZQ_ERROR_LIST.
#define ZQ_HPP_ERRC_VALUE_(name, code) errc::name,
inline constexpr errc errc_values[] = {ZQ_HPP_ERRC_LIST_(ZQ_HPP_ERRC_VALUE_)};
#undef ZQ_HPP_ERRC_VALUE_
#define ZQ_HPP_LIBRARY_CODE_(name, value, message) value,
inline constexpr int library_codes[] = {ZQ_ERROR_LIST(ZQ_HPP_LIBRARY_CODE_)};
#undef ZQ_HPP_LIBRARY_CODE_
#undef ZQ_HPP_ERRC_LIST_

// As many values as codes, and each code among the values: the two lists
// name the same codes (those of ZQ_ERROR_LIST are distinct).
constexpr bool errc_covers_the_library_codes() {
  if (std::size(errc_values) != std::size(library_codes)) return false;
  for (int code : library_codes) {
    bool found = false;
    for (errc value : errc_values) found = found || static_cast<int>(value) == code;
    if (!found) return false;
  }
  return true;
}
static_assert(errc_covers_the_library_codes(), "zq::errc must give every code of ZQ_ERROR_LIST a value");

class category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zq"; }
  std::string message(int code) const override { return zq_strerror(code); }
  // Codes below the library's range are errno values: they belong to the
  // portable conditions of std::errc.
  std::error_condition default_error_condition(int code) const noexcept override {
    if (code > 0 && code < ZQ_ERR_BAD_METHOD) return {code, std::generic_category()};
    return {code, *this};
  }
};

}  // namespace detail

inline const std::error_category& error_category() noexcept {
  static const detail::category instance;
  return instance;
}

inline std::error_code make_error_code(errc code) noexcept { return {static_cast<int>(code), error_category()}; }

// The error of a status of zq.h: 0 and counts are success, -(code) a
// failure. A positive code (what zq_reader_error gives) goes through
// code_error, which takes either sign.
inline std::error_code status_error(int status) noexcept {
  if (status >= 0) return {};
  return {-status, error_category()};
}
inline std::error_code code_error(int code) noexcept {
  if (code == 0) return {};
  return {code < 0 ? -code : code, error_category()};
}

}  // namespace zq

template <>
struct std::is_error_code_enum<zq::errc> : std::true_type {};

namespace zq {

using entry = zq_entry;
using archive = zq_archive;

namespace detail {

// A std::string the library could take only cut short at a NUL it holds.
inline bool holds_nul(const std::string& text) noexcept { return text.find('\0') != std::string::npos; }
inline std::error_code refused_string() noexcept { return code_error(EINVAL); }

// Instance storage from operator new at the alignment zq.h asks; released
// after the instance is closed by the owner's deleter.
inline void* allocate_instance(std::size_t size) {
  return ::operator new(size, std::align_val_t{ZQ_INSTANCE_ALIGN});
}
inline void release_instance(void* memory) noexcept {
  ::operator delete(memory, std::align_val_t{ZQ_INSTANCE_ALIGN});
}

// A new instance in storage of its own, or null (then every call on it
// gives EINVAL, as zq.h does for a null instance).
template <class T>
T* make_instance(std::size_t size, T* (*init)(void*, std::size_t)) {
  void* memory = allocate_instance(size);
  T* made = init(memory, size);
  if (made == nullptr) release_instance(memory);
  return made;
}

template <class T, class Fn>
class owner {
 public:
  owner() = default;
  explicit owner(T* handle) noexcept : handle_(handle) {}
  owner(owner&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  owner& operator=(owner&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  owner(const owner&) = delete;
  owner& operator=(const owner&) = delete;
  ~owner() { reset(); }
  T* get() const noexcept { return handle_; }

 private:
  void reset() noexcept {
    if (handle_ != nullptr) {
      Fn{}(handle_);
      release_instance(handle_);
      handle_ = nullptr;
    }
  }
  T* handle_ = nullptr;
};

struct close_reader {
  void operator()(zq_reader* r) const noexcept { zq_reader_close(r); }
};
struct abort_writer {
  void operator()(zq_writer* w) const noexcept { zq_writer_abort(w); }
};

// The sink's result: void goes on, bool false stops. An int is refused on
// purpose: the C convention (0 goes on) and the bool one would read it in
// opposite ways.
template <class Sink>
concept block_sink = std::invocable<Sink&, std::span<const std::byte>> &&
                     (std::is_void_v<std::invoke_result_t<Sink&, std::span<const std::byte>>> ||
                      std::same_as<std::invoke_result_t<Sink&, std::span<const std::byte>>, bool>);

// Calls a C++ sink from the C sink. An exception must not cross the
// library's C frames: it is kept, decoding is stopped, and it is thrown
// again once zq_reader_read has returned.
template <class Sink>
struct sink_bridge {
  explicit sink_bridge(Sink& s) : sink(s) {}
  Sink& sink;
#if defined(__cpp_exceptions)
  std::exception_ptr thrown;
#endif

  static int call(void* context, const void* bytes, std::size_t count) {
    auto& self = *static_cast<sink_bridge*>(context);
    const std::span<const std::byte> block(static_cast<const std::byte*>(bytes), count);
#if defined(__cpp_exceptions)
    try {
#endif
      if constexpr (std::is_void_v<std::invoke_result_t<Sink&, std::span<const std::byte>>>) {
        self.sink(block);
        return 0;
      } else {
        return self.sink(block) ? 0 : 1;
      }
#if defined(__cpp_exceptions)
    } catch (...) {
      self.thrown = std::current_exception();
      return 1;
    }
#endif
  }
};

}  // namespace detail

// ------------------------------------------------------------------ reader

class reader;

// The entries from where the reader's walk stands (after an open: every
// entry of every archive in the file), read one at a time with
// zq_reader_next. One pass: the walk moves on as the range is iterated. A
// read or find while iterating is allowed (find moves the walk). When the
// walk fails, the iteration ends and error() tells why; a walk that reached
// the end leaves error() clear.
class entry_range {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const entry*;
    using reference = const entry&;

    iterator() = default;
    reference operator*() const { return range_->current_; }
    pointer operator->() const { return &range_->current_; }
    iterator& operator++() {
      range_->advance();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return range_ == nullptr || range_->done_; }

   private:
    friend class entry_range;
    explicit iterator(entry_range* range) : range_(range) {}
    entry_range* range_ = nullptr;
  };

  explicit entry_range(zq_reader* handle) noexcept : handle_(handle) {}
  entry_range(const entry_range&) = delete;
  entry_range& operator=(const entry_range&) = delete;

  // The first call takes the first entry; later calls go on where the last
  // iteration stopped.
  iterator begin() {
    if (!started_) {
      started_ = true;
      advance();
    }
    return iterator(this);
  }
  std::default_sentinel_t end() const noexcept { return {}; }
  std::error_code error() const noexcept { return error_; }

 private:
  void advance() {
    const int found = zq_reader_next(handle_, &current_);
    if (found < 0) error_ = status_error(found);
    done_ = found != 1;
  }

  zq_reader* handle_;
  entry current_{};
  std::error_code error_;
  bool started_ = false;
  bool done_ = false;
};

class reader {
  static constexpr std::size_t kReserveLimit = std::size_t{1} << 24;

 public:
  // Allocates and initialises the instance; nothing is open.
  reader() : owner_(detail::make_instance(zq_reader_sizeof(), zq_reader_init)) {}

  // A path as it is (no extension appended); an open descriptor that can
  // seek (not closed by the reader); bytes in memory that must stay
  // unchanged until the reader is closed; callbacks.
  std::error_code open(const char* path) { return status_error(zq_reader_open_path(get(), path)); }
  std::error_code open(const std::string& path) {
    if (detail::holds_nul(path)) return detail::refused_string();
    return open(path.c_str());
  }
  std::error_code open_fd(int fd) { return status_error(zq_reader_open_fd(get(), fd)); }
  std::error_code open_memory(std::span<const std::byte> data) {
    return status_error(zq_reader_open_memory(get(), data.data(), data.size()));
  }
  std::error_code open_memory(std::span<const std::uint8_t> data) { return open_memory(std::as_bytes(data)); }
  std::error_code open_io(const zq_io& io) { return status_error(zq_reader_open_io(get(), &io)); }
  std::error_code close() { return status_error(zq_reader_close(get())); }

  // Returned by value, to be kept for the loop: for (auto& e : r.entries())
  // works as the range lives until the loop ends, and `auto list =
  // r.entries();` keeps error() for after it.
  entry_range entries() noexcept { return entry_range(get()); }

  // The first entry called name anywhere in the file; nullopt when there is
  // none (ec clear) or the search failed (ec set; EINVAL, the walk not
  // moved, for a name that holds a NUL).
  std::optional<entry> find(const std::string& name, std::error_code& ec) {
    if (detail::holds_nul(name)) {
      ec = detail::refused_string();
      return std::nullopt;
    }
    entry found{};
    const int status = zq_reader_find(get(), name.c_str(), &found);
    ec = status_error(status);
    if (status != 1) return std::nullopt;
    return found;
  }
  std::optional<entry> find(const std::string& name) {
    std::error_code ignored;
    return find(name, ignored);
  }

  // Decodes e into sink, called with blocks of decoded bytes; a sink that
  // returns bool stops decoding by returning false (errc::stopped). The
  // result is that of zq_reader_read: clear only when the entry decoded to
  // its end and its CRC and size held.
  template <detail::block_sink Sink>
  std::error_code read(const entry& e, int options, Sink&& sink) {
    detail::sink_bridge<std::remove_reference_t<Sink>> bridge{sink};
    const int status = zq_reader_read(get(), &e, options, &decltype(bridge)::call, &bridge);
#if defined(__cpp_exceptions)
    if (bridge.thrown) std::rethrow_exception(bridge.thrown);
#endif
    return status_error(status);
  }

  // The decoded bytes of e. On failure ec is set and the bytes delivered
  // before the fault are returned.
  std::vector<std::byte> read_to_vector(const entry& e, int options, std::error_code& ec) {
    std::vector<std::byte> out;
    // original_size comes from the archive, which is untrusted: a hostile
    // header must not make the layer ask for gigabytes before a byte is
    // decoded (decoding never delivers more than that size anyway).
    out.reserve(e.original_size < kReserveLimit ? e.original_size : kReserveLimit);
    ec = read(e, options, [&out](std::span<const std::byte> block) { out.insert(out.end(), block.begin(), block.end()); });
    return out;
  }

  // The archive header of the entry given last (of the first archive before
  // any).
  std::optional<archive> current_archive() const {
    archive a{};
    if (zq_reader_archive(get(), &a) != 0) return std::nullopt;
    return a;
  }

  // 0 to 1: share of the entry's stored bytes read, also from inside a sink.
  double progress() const noexcept { return zq_reader_progress(get()); }
  // The instance's latest failure (success does not clear it).
  std::error_code error() const noexcept { return code_error(zq_reader_error(get())); }
  zq_reader* get() const noexcept { return owner_.get(); }

 private:
  detail::owner<zq_reader, detail::close_reader> owner_;
};

// ------------------------------------------------------------------ writer

// An archive being written. The destructor of a writer that was not
// finished gives the archive up (zq_writer_abort): the target keeps its old
// content.
class writer {
 public:
  writer() : owner_(detail::make_instance(zq_writer_sizeof(), zq_writer_init)) {}

  std::error_code open(const char* path) { return status_error(zq_writer_open_path(get(), path)); }
  std::error_code open(const std::string& path) {
    if (detail::holds_nul(path)) return detail::refused_string();
    return open(path.c_str());
  }
  std::error_code open_fd(int fd) { return status_error(zq_writer_open_fd(get(), fd)); }
  std::error_code open_io(const zq_io& io) { return status_error(zq_writer_open_io(get(), &io)); }
  // ZQ_WRITER_ANY_NAME, or 0 for the default refusals of entry names.
  std::error_code set_flags(unsigned flags) { return status_error(zq_writer_set_flags(get(), flags)); }

  // One entry called name from bytes in memory; stored unchanged when
  // compression would make it larger.
  std::error_code add(const std::string& name, std::span<const std::byte> data) {
    if (detail::holds_nul(name)) return detail::refused_string();
    return status_error(zq_writer_add_memory(get(), name.c_str(), data.data(), data.size()));
  }
  std::error_code add(const std::string& name, std::span<const std::uint8_t> data) {
    return add(name, std::as_bytes(data));
  }
  std::error_code add(const std::string& name, std::string_view text) {
    return add(name, std::as_bytes(std::span<const char>(text.data(), text.size())));
  }
  // The file at path, called name, or after path's final component.
  std::error_code add_file(const std::string& name, const std::string& path) {
    if (detail::holds_nul(name) || detail::holds_nul(path)) return detail::refused_string();
    return status_error(zq_writer_add_path(get(), name.c_str(), path.c_str()));
  }
  std::error_code add_file(const std::string& path) {
    if (detail::holds_nul(path)) return detail::refused_string();
    return status_error(zq_writer_add_path(get(), nullptr, path.c_str()));
  }
  std::error_code add_fd(const std::string& name, int fd) {
    if (detail::holds_nul(name)) return detail::refused_string();
    return status_error(zq_writer_add_fd(get(), name.c_str(), fd));
  }
  std::error_code add_source(const std::string& name, const zq_source& source) {
    if (detail::holds_nul(name)) return detail::refused_string();
    return status_error(zq_writer_add_source(get(), name.c_str(), &source));
  }

  // The header written for the entry added last.
  std::optional<entry> last_entry() const {
    entry e{};
    if (zq_writer_last_entry(get(), &e) != 0) return std::nullopt;
    return e;
  }

  std::error_code finish() { return status_error(zq_writer_finish(get())); }
  void abort() noexcept { zq_writer_abort(get()); }

  std::error_code error() const noexcept { return code_error(zq_writer_error(get())); }
  zq_writer* get() const noexcept { return owner_.get(); }

 private:
  detail::owner<zq_writer, detail::abort_writer> owner_;
};

}  // namespace zq
