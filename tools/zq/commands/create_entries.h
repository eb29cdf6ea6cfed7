// What zq create's two ways of writing an archive share: the files checked
// beforehand and the storing of one of them with a writer. The serial way
// (-j 1) writes through one writer into zq_writer_open_path's temporary
// archive; the parallel way (create_parallel.cpp) has each worker make a
// single-entry archive and puts their entries together in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/create_inputs.h"
#include "files/progress.h"
#include "zq.h"

namespace zqtool {

// Stores one file as an entry; prints what went wrong (a failure of the
// writer as one of archive). True on success.
bool store_item(zq_writer* writer, const std::string& archive, const Item& item, Progress* progress);

// Whether what stands under archive's name may be replaced without -f, as
// create and import decide: nothing, an empty file or an archive may, a
// directory is left to the caller to refuse; anything else is refused, and
// told. A FIFO or device is never opened.
bool target_may_be_replaced(const std::string& archive);

// Lists the entries of the archive written, as -v shows them.
void list_created(const std::string& archive);

// zq create with threads workers: the exit status.
int create_in_parallel(const std::string& archive, const std::vector<Item>& items, unsigned threads,
                       bool verbose);

}  // namespace zqtool
