// The run's files looked at before anything is opened for writing: an output that is the same
// file as the data file (or as another output) would destroy it, and one that is a FIFO
// nobody reads would block the program for ever in open(). Such a run is refused with one
// line and the command line's exit code; nothing has been written then.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sf::app {

// One output: the option that names it ("--dump") and its path (empty: not written).
using NamedOutput = std::pair<std::string, std::string>;

// The problem with the outputs, empty when there is none. `data` is the data file's host
// path. An output may be a regular file (or not yet exist), a character device such as
// /dev/null, or a pipe this process was handed (standard output, /dev/fd/N) that a reader
// holds open; a named FIFO, a directory or a socket is refused.
std::string CheckOutputs(const std::string& data, const std::vector<NamedOutput>& outputs);

// The problem when a file output is named like a file another output makes, empty when there
// is none: a frame (or a frame's temporary) in the --frames folder `frames_dir`, or one of the
// capture's temporaries ("FILE.…-part.…" beside the capture `capture`). The outputs would
// delete or overwrite each other's files.
std::string CheckOutputNames(const std::string& frames_dir, const std::string& capture,
                             const std::vector<NamedOutput>& outputs);

// Ignores SIGPIPE for the rest of the process: a write to a pipe whose reader has gone fails
// with EPIPE, which the writer reports, instead of ending the program without a word.
void IgnoreBrokenPipes();

// Flushes standard output; true when writing to it failed because it is a pipe whose reader
// has gone: console text nobody reads is no failure of the run, as with other command-line
// tools.
bool StdoutReaderGone();

}  // namespace sf::app
