// What zq.exe sets up for the whole process: its arguments as UTF-8 from
// the wide command line, standard streams that pass bytes unchanged, a
// console that shows UTF-8, and the handler of Ctrl-C and Ctrl-Break.
#pragma once

#include <string>
#include <vector>

namespace zqtool::win {

// The command line's words as UTF-8 (command_words.h), never expanded
// against the file system: a pattern reaches zq as typed.
std::vector<std::string> utf8_arguments();

// Standard input, output and error in binary mode: an archive, an entry or
// a message passes byte for byte, LF is not made CR LF, and a 0x1A byte does
// not end the input.
void binary_streams();

// A console that standard output or error write to shows UTF-8 from now on,
// and takes the terminal sequences of the progress bar on standard error
// (both are restored at the exit).
void utf8_console();

// Calls on_interrupt (in a thread of its own, as Windows calls console
// handlers) on Ctrl-C, Ctrl-Break, the closing of the console and the end
// of the session, then ends the process as the default handler does.
void on_console_interrupt(void (*on_interrupt)());

}  // namespace zqtool::win
