// The built program with odd files for its data and outputs: an output that is the data file,
// FIFOs, pipes, devices, a reader that goes away, capture names ffmpeg cannot use, no window
// system. Each ends with its exit code and at most one line on stderr (what ffmpeg or the
// window system's libraries say is folded into it), never blocked and never killed by a
// signal; nothing is destroyed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace sf {
namespace {

namespace fs = std::filesystem;

using Outcome = testing::CommandOutcome;

// Runs `shell` (with $S the program, $D a copy of the data set, $T the temp dir) under bash,
// bounded by a timeout so that a blocked run fails instead of hanging the tests.
Outcome run(const testing::TempDir& dir, const std::string& shell) {
  const std::string err = dir.file("stderr");
  const std::string script = dir.file("run.sh");
  {
    std::ofstream s(script);
    s << "S='" << STARFOLD_BIN << "'; D='" << dir.file("d.dat") << "'; T='" << dir.file("") << "'\n"
      << shell << "\n"
      << "exit ${PIPESTATUS[0]}\n";
  }
  return testing::RunCommand("timeout -s KILL 60 bash '" + script + "'", err);
}

TEST(RunFilesTest, OddFilesEndWithTheirCodeAndOneLine) {
  const struct {
    const char* what;
    const char* shell;
    int code;
    const char* message;  // part of the one line on stderr; "" for none at all
  } cases[] = {
      {"the dump over the data file", "$S --headless --data $D --dump $D", 1, "is the data file"},
      {"the trace over the data file by another name",
       "ln -s $D ${T}link; $S --headless --data $D --until 1 --trace ${T}link", 1,
       "is the data file"},
      {"two outputs in one file", "$S --headless --data $D --until 1 --wav ${T}o --trace ${T}o", 1,
       "name the same file"},
      {"a FIFO as the data file", "mkfifo ${T}f; $S --headless --data ${T}f", 2, "it is a pipe"},
      {"a FIFO as an output", "mkfifo ${T}g; $S --headless --data $D --dump ${T}g", 1, "is a FIFO"},
      {"a pipe as the data file", "$S --headless --data <(cat $D) --until 1", 2, "cannot seek"},
      {"a device as the data file", "$S --headless --data /dev/null", 2, "not a file"},
      {"outputs to /dev/null",
       "$S --headless --data $D --until 1 --dump /dev/null --trace /dev/null", 0, ""},
      {"a dump into a pipe closed early",
       "$S --headless --data $D --until 5 --dump /dev/stdout | head -c 1000 >/dev/null", 1,
       "Broken pipe"},
      {"the Break! text into a closed pipe", "$S --headless --data $D --keys esc@3 | true", 0, ""},
      {"the help into a closed pipe", "$S --help | true", 0, ""},
      // One line where ffmpeg would have had its say first.
      {"a capture name ffmpeg cannot tell", "$S --headless --data $D --capture ${T}out.xyz", 1,
       "needs one of the extensions .mp4 .m4v .mov .mkv"},
      {"a capture name without an extension", "$S --headless --data $D --capture ${T}out", 1,
       "needs one of the extensions"},
      {"no display, no runtime directory",
       "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR $S --data $D --until 1", 1,
       "cannot open the display"},
      {"a capture ffmpeg cannot make",
       "$S --headless --data $D --until 0.1 --capture ${T}out.mpg --capture-size 7680x4320", 1,
       "(ffmpeg: "},
      // Outputs named like another output's files would delete or overwrite them.
      {"the WAV named like the capture's sound",
       "$S --headless --data $D --until 1 --wav ${T}c.mp4.sound-part.wav --capture ${T}c.mp4", 1,
       "is named like a temporary of --capture"},
      {"the dump named like a frame",
       "$S --headless --data $D --until 1 --frames ${T}frd/ --dump ${T}./frd/frame_000000.png", 1,
       "is a name --frames"},
      {"a GIF capture with sound", "$S --headless --data $D --sound sb16 --capture ${T}x.gif", 1,
       "a GIF holds no sound"},
      // A trace that cannot be written ends the run at once (the dump stays short), and of two
      // failing outputs only the first is reported.
      {"a trace that cannot be written",
       "$S --headless --data $D --until 60 --trace /dev/full --dump ${T}d; c=$?; "
       "[ $(stat -c %s ${T}d) -lt 6478400 ] || exit 99; exit $c",
       1, "cannot write /dev/full: No space left on device"},
      {"two outputs that cannot be written",
       "$S --headless --data $D --until 5 --trace /dev/full --wav /dev/full --sound sb16", 1,
       "cannot write /dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    fs::copy_file(STARFOLD_DATA, dir.file("d.dat"));
    const Outcome o = run(dir, c.shell);
    EXPECT_EQ(o.code, c.code) << o.err;
    if (*c.message == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line: " << o.err;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // The data file is never touched.
    EXPECT_EQ(fs::file_size(dir.file("d.dat")), fs::file_size(STARFOLD_DATA));
  }
}

}  // namespace
}  // namespace sf
