# What examples/consumer/read_entry prints for "ARCHIVE greeting.txt" on the
# fixture archive: the version line, one line per entry, greeting.txt's
# bytes after its line. Included by consumer_test.cmake and by the Windows
# tests; sets zq_fixture_files and zq_read_entry_output. Needs SOURCE_DIR
# and VERSION.
set(zq_fixture_dir ${SOURCE_DIR}/tests/consumers/fixture)
set(zq_fixture_files ${zq_fixture_dir}/a-first.txt ${zq_fixture_dir}/greeting.txt
                     ${zq_fixture_dir}/z-last.txt)
set(zq_read_entry_output "zqwin32 ${VERSION}\n")
foreach(file IN LISTS zq_fixture_files)
  get_filename_component(name ${file} NAME)
  file(SIZE ${file} size)
  string(APPEND zq_read_entry_output "${name} ${size}\n")
  if(name STREQUAL "greeting.txt")
    file(READ ${file} text)
    string(APPEND zq_read_entry_output "${text}")
  endif()
endforeach()
