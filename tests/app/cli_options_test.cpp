// The command-line parser: good command lines set the options, bad ones give one message.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "driver/main_sequence.h"
#include "hosts/sdl/key_bindings.h"

namespace sf::app {
namespace {

// An empty argument list must give the defaults. Scale 0 is outside the range 1 to 16 that --scale
// accepts, so it can only mean that no scale was asked for.
TEST(CliOptionsTest, NoArgumentsRunTheShowInAWindow) {
  const CommandLine cl = ParseCommandLine({});
  EXPECT_EQ(cl.command, Command::Run);
  EXPECT_FALSE(cl.options.headless);
  EXPECT_TRUE(cl.options.stage.empty());
  EXPECT_TRUE(cl.options.window.vsync);
  EXPECT_EQ(cl.options.window.scale, 0);
  // Both limits test as false until their option sets them.
  EXPECT_FALSE(cl.options.limits.max_frames);
  EXPECT_FALSE(cl.options.limits.until_ns);
}

// The same options go through one set of checks, first with the value as the next argument, then
// joined by "=". The second list puts --headless last, so the rule that outputs need it can only
// be applied once the whole line has been read.
TEST(CliOptionsTest, HeadlessOutputsAndLimitsInBothSpellings) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--frames", "out", "--dump", "d.bin", "--trace",
                                 "t.txt", "--keys", "esc@12.5", "--max-frames", "700", "--until",
                                 "2.25", "--wav", "s.wav", "--capture", "c.mp4"},
        std::vector<std::string>{"--frames=out", "--dump=d.bin", "--trace=t.txt", "--keys=esc@12.5",
                                 "--max-frames=700", "--until=2.25", "--wav=s.wav",
                                 "--capture=c.mp4", "--headless"}}) {
    const CommandLine cl = ParseCommandLine(args);
    // A failed parse leaves the test here with the parser's message, before any option is read.
    ASSERT_EQ(cl.command, Command::Run) << cl.error;
    const Options& o = cl.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.outputs.frames_dir, "out");
    EXPECT_EQ(o.outputs.dump_path, "d.bin");
    EXPECT_EQ(o.outputs.trace_path, "t.txt");
    EXPECT_EQ(o.outputs.wav_path, "s.wav");
    EXPECT_EQ(o.outputs.capture_path, "c.mp4");
    ASSERT_EQ(o.limits.keys.size(), 2u);
    // Seconds become whole nanoseconds: 12.5 * 1,000,000,000 = 12,500,000,000.
    EXPECT_EQ(o.limits.keys[0].time_ns, 12'500'000'000);
    EXPECT_EQ(o.limits.keys[0].scancode, 1);
    EXPECT_EQ(o.limits.max_frames, 700);
    EXPECT_EQ(o.limits.until_ns, 2'250'000'000);
  }
}

// Repeats are not errors: --scale 2 followed by --scale=3 leaves 3, even with the two spellings
// mixed.
TEST(CliOptionsTest, WindowOptionsAndLaterRepeatsWin) {
  const CommandLine cl = ParseCommandLine(
      {"--fullscreen", "--scale", "2", "--vsync", "off", "--scale=3", "--vsync=on"});
  ASSERT_EQ(cl.command, Command::Run) << cl.error;
  EXPECT_TRUE(cl.options.window.fullscreen);
  EXPECT_EQ(cl.options.window.scale, 3);
  EXPECT_TRUE(cl.options.window.vsync);
  // On is also the default, so this separate parse shows that "off" really takes effect.
  EXPECT_FALSE(ParseCommandLine({"--vsync", "off"}).options.window.vsync);
}

TEST(CliOptionsTest, EveryStageOfTheShowCanBeChosen) {
  // The names come from the program's own list, so a stage added there is covered without a change
  // here.
  for (const std::string& stage : StageNames())
    for (const auto& args : {std::vector<std::string>{"--stage", stage},
                             std::vector<std::string>{"--headless", "--stage=" + stage}}) {
      const CommandLine cl = ParseCommandLine(args);
      ASSERT_EQ(cl.command, Command::Run) << cl.error;
      EXPECT_EQ(cl.options.stage, stage);
    }
}

// Arguments are handled from left to right, and the first help, version or error decides. Whatever
// follows is not examined, so --frames without its value passes after --version, while an unknown
// option before --help is still an error.
TEST(CliOptionsTest, HelpAndVersionActWhereTheyStand) {
  EXPECT_EQ(ParseCommandLine({"--help"}).command, Command::Help);
  EXPECT_EQ(ParseCommandLine({"--help", "--no-such-option"}).command, Command::Help);
  EXPECT_EQ(ParseCommandLine({"-h"}).command, Command::Help);
  EXPECT_EQ(ParseCommandLine({"--scale", "2", "-h"}).command, Command::Help);
  EXPECT_EQ(ParseCommandLine({"--headless", "--version", "--frames"}).command, Command::Version);
  EXPECT_EQ(ParseCommandLine({"--no-such-option", "--help"}).command, Command::UsageError);
}

// An option name is not taken as a value, so --frames followed by --dump lacks its DIR, whereas -5
// after --max-frames is taken and then fails the range check. 4294967296 is one above the largest
// 32-bit count.
TEST(CliOptionsTest, BadCommandLinesGiveOneMessage) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"--bogus=1"}, "unknown option '--bogus' (see --help)"},
      {{"-x"}, "unknown option '-x' (see --help)"},
      {{"--"}, "unknown option '--' (see --help)"},
      {{"show"}, "unexpected argument 'show' (see --help)"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--headless", "--frames"}, "--frames needs a value (DIR)"},
      {{"--headless", "--frames", "--dump", "x"}, "--frames needs a value (DIR)"},
      {{"--headless", "--dump="}, "--dump needs a non-empty path"},
      {{"--frames", "out"}, "--frames needs --headless"},
      {{"--capture", "show.mp4"}, "--capture needs --headless"},
      {{"--wav", "show.wav"}, "--wav needs --headless"},
      {{"--dump", "d.raw", "--until", "3"}, "--dump needs --headless"},
      {{"--headless", "--fullscreen"}, "--fullscreen cannot be used with --headless"},
      {{"--scale", "2", "--headless"}, "--scale cannot be used with --headless"},
      {{"--headless", "--keys", "esc"}, "--keys: key item 'esc' is not KEY@SECONDS"},
      {{"--headless", "--keys", "meta@1"}, "--keys: unknown key 'meta'"},
      {{"--headless", "--keys="}, "--keys: empty key script"},
      {{"--headless", "--max-frames", "0"},
       "--max-frames: '0' is not a whole number from 1 to 4294967295"},
      {{"--headless", "--max-frames", "-5"},
       "--max-frames: '-5' is not a whole number from 1 to 4294967295"},
      {{"--headless", "--max-frames", "4294967296"},
       "--max-frames: '4294967296' is not a whole number from 1 to 4294967295"},
      {{"--headless", "--max-frames", "10x"},
       "--max-frames: '10x' is not a whole number from 1 to 4294967295"},
      {{"--headless", "--until", "1e3"}, "--until: '1e3' is not a number of seconds such as 12.5"},
      {{"--scale", "0"}, "--scale: '0' is not a whole number from 1 to 16"},
      {{"--scale", "17"}, "--scale: '17' is not a whole number from 1 to 16"},
      {{"--vsync", "yes"}, "--vsync: 'yes' is neither on nor off"},
      {{"--stage", "no-such-stage"}, "--stage: unknown stage 'no-such-stage' (stages: intro "},
      {{"--stage", "setup"}, "--stage: unknown stage 'setup'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.command, Command::UsageError);
    // Only the start has to match, so the unknown-stage rows can stop early and need not repeat
    // the whole list of stages.
    EXPECT_EQ(cl.error.rfind(c.message, 0), 0u) << cl.error;
    // The message must stay on one line, without a line break even at its end.
    EXPECT_EQ(cl.error.find('\n'), std::string::npos);
  }
}

TEST(CliOptionsTest, HelpListsTheStagesAndFitsTheTerminal) {
  const std::string help = HelpText(sdl::HostKeysHelp());
  EXPECT_EQ(help.rfind("Usage: starfold [OPTION]...\n", 0), 0u);
  const std::string head = "\nStages for --stage:";
  const size_t from = help.find(head);
  ASSERT_NE(from, std::string::npos) << help;
  // The list runs from the end of the heading to the next blank line. The count subtracts the
  // heading's length because the search for the blank line starts at the heading itself.
  std::istringstream listed(
      help.substr(from + head.size(), help.find("\n\n", from) - from - head.size()));
  // Reading word by word ignores indentation and line wrapping, but the names must match in order
  // and number.
  EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(listed), {}), StageNames());
  // Each pass measures one line without its newline, so exactly 80 characters still fit.
  for (size_t start = 0, nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1)
    EXPECT_LE(nl - start, 80u) << help.substr(start, nl - start);
  // The loop above skips text after the last newline; this check makes sure there is none.
  EXPECT_EQ(help.back(), '\n');
  EXPECT_EQ(VersionText().rfind("starfold ", 0), 0u);
}

}  // namespace
}  // namespace sf::app
