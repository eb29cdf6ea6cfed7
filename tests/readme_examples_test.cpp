// README.md's code: every C and C++ block is a whole program kept in
// examples/, which the tests build and run, and says which one it is on
// the line before it ("<!-- example: examples/dir/file.c -->"); a marked
// block of another language (the CMake consumer's CMakeLists.txt) is held to
// its file the same way. A block that drifts from its file, or a C or C++
// block without a file, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Block {
  size_t line;         // of its opening fence, from 1
  std::string language;
  std::string example;  // the marker's path, or empty
  std::string text;     // the lines between the fences, each with its newline
};

std::vector<Block> code_blocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream in(readme);
  std::string line, previous;
  const std::string marker = "<!-- example: ";
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (line.rfind("```", 0) == 0) {
      Block b{number, line.substr(3), "", ""};
      if (previous.rfind(marker, 0) == 0 && previous.size() > marker.size() + 4) {
        b.example = previous.substr(marker.size(), previous.size() - marker.size() - 4);
      }
      while (std::getline(in, line) && line.rfind("```", 0) != 0) {
        ++number;
        b.text += line + "\n";
      }
      ++number;
      blocks.push_back(b);
    }
    previous = line;
  }
  return blocks;
}

TEST(Readme, CodeBlocksAreTheExamplesTheTestsRun) {
  const std::vector<Block> blocks = code_blocks(file_text(ZQ_SOURCE_DIR "/README.md"));
  ASSERT_FALSE(blocks.empty()) << "README.md was not read";
  bool any_program = false;
  for (const Block& b : blocks) {
    SCOPED_TRACE("README.md:" + std::to_string(b.line) + " (" + b.language + ")");
    const bool program = b.language == "c" || b.language == "cpp";
    if (program) {
      EXPECT_FALSE(b.example.empty()) << "a C or C++ block names no example file on the line before it";
      any_program = true;
    }
    if (b.example.empty()) continue;
    const std::string file = file_text(ZQ_SOURCE_DIR "/" + b.example);
    EXPECT_FALSE(file.empty()) << b.example << " is missing or empty";
    EXPECT_EQ(b.text, file) << "the block differs from " << b.example;
    if (program) {
      EXPECT_NE(b.text.find("main("), std::string::npos) << "a C or C++ block is no whole program";
    }
  }
  EXPECT_TRUE(any_program) << "README.md has no C or C++ block";
}

}  // namespace
