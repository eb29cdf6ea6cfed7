// The README's list, extract and create in C++, over zq.hpp:
//   handle_api_cxx DIRECTORY FILE...
// creates DIRECTORY/demo.zq from the files, lists it and extracts the first
// entry to DIRECTORY/first.out.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "zq.hpp"

std::error_code list(const std::string& path) {
  zq::reader r;
  if (auto ec = r.open(path)) return ec;
  auto entries = r.entries();
  for (const zq::entry& e : entries) std::cout << e.original_size << ' ' << e.stored_size << ' ' << e.name << '\n';
  return entries.error();
}

std::error_code extract(const std::string& archive, const std::string& name, const std::string& out_path) {
  zq::reader r;
  std::error_code ec = r.open(archive);
  auto e = ec ? std::nullopt : r.find(name, ec);
  if (!e) return ec ? ec : make_error_code(zq::errc::not_found);
  std::ofstream out(out_path, std::ios::binary);
  ec = r.read(*e, 0, [&](std::span<const std::byte> block) {
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    return bool(out);  // false stops decoding
  });
  if (ec) std::remove(out_path.c_str());  // CRC or size wrong: keep nothing
  return ec;
}

std::error_code create(const std::string& archive, std::span<char*> files) {
  zq::writer w;
  if (auto ec = w.open(archive)) return ec;
  for (const char* file : files) {
    if (auto ec = w.add_file(file)) return ec;  // the destructor gives the archive up
  }
  return w.finish();
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string dir = argv[1];
  char name[33];
  if (zq_entry_name_of(argv[2], name, sizeof name) <= 0) return 1;  // the name create gave it
  std::string first = name;
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // as the reader shows it
  std::error_code ec = create(dir + "/demo.zq", std::span(argv + 2, argc - 2));
  if (!ec) ec = list(dir + "/demo.zq");
  if (!ec) ec = extract(dir + "/demo.zq", first, dir + "/first.out");
  if (ec) {
    std::cerr << "handle_api_cxx: " << ec.message() << '\n';
    return 1;
  }
  return 0;
}
