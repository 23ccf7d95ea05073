// The main sequence in-process: stage order in the trace, the normal end, and the break key
// from inside a stage with and without a running timer.
#include "driver/main_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "display/timer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using machine::VideoMode;

// Runs `body` and gives the exit code it ends with.
template <typename F>
int exitCode(F body) {
  // The body must leave by throwing ProgramExit, as a normal end does too. A plain return is
  // reported as a failure and gives -1, which no caller here expects. A RuntimeError is not
  // caught, so it fails the test through gtest.
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.code();
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}

// Compares only the end of each trace line, because other text stands before the event. The size
// test comes first since the unsigned subtraction would wrap on a line shorter than the event.
bool has(const std::vector<std::string>& lines, const std::string& event) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() >= event.size() && l.compare(l.size() - event.size(), event.size(), event) == 0;
  });
}

// Gives nanoseconds, the unit of the key times and of now(): 5.5 becomes 5'500'000'000.
int64_t seconds(double s) { return static_cast<int64_t>(s * 1e9); }

// Every run reads the build's generated data set (a stage alone reads what the stages before
// it leave, pictures included).
class MainSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::dataFileOverride() = STARFOLD_DATA; }
  // The override outlives a single test, so it is emptied here to keep later tests from inheriting
  // the path.
  void TearDown() override { machine::dataFileOverride().clear(); }
};

TEST_F(MainSequenceTest, StagesRunInShowOrderUntilEscapeInTheEndScroller) {
  testing::VirtualMachine vm;
  // 0x01 is the make code of Escape. It has to arrive after the end scroller has begun, or the
  // stage list below would come out shorter.
  vm.host.keys = testing::NoSoundThen({{seconds(300), 0x01}});
  EXPECT_EQ(exitCode([] { RunShow(); }), 0);
  std::vector<std::string> stages;
  // Cuts off what precedes "stage" in each line, so the comparison depends on order and names, not
  // on times.
  for (const std::string& l : vm.host.trace_lines)
    if (l.find(" stage ") != std::string::npos) stages.push_back(l.substr(l.find("stage")));
  const std::vector<std::string> expected = {
      "stage setup begin",  "stage setup end",  "stage intro begin",  "stage intro end",
      "stage title begin",  "stage title end",  "stage tunnel begin", "stage tunnel end",
      "stage torus begin",  "stage torus end",  "stage voxel begin",  "stage voxel end",
      "stage fire begin",   "stage fire end",   "stage drop begin",   "stage drop end",
      "stage plasma begin", "stage plasma end", "stage skull begin",  "stage skull end",
      "stage outtro begin"};
  // The last entry is a begin without an end: the break leaves the scroller by an exception, so
  // its end is not traced.
  EXPECT_EQ(stages, expected);
  EXPECT_EQ(vm.host.console_text, std::string("Break!\n\n") + kNoticeLine + "\n");
  EXPECT_EQ(vm.machine.mode(), VideoMode::Text);
  EXPECT_FALSE(vm.machine.timerInstalled());
  EXPECT_EQ(vm.machine.keyboardHandler(), nullptr);  // interrupt 9 restored
}

TEST_F(MainSequenceTest, AMissingArchiveEndsWithRuntimeError2) {
  machine::dataFileOverride() = "/nonexistent/starfold.dat";
  testing::VirtualMachine vm;
  try {
    RunShow();
    ADD_FAILURE() << "the show ran without its archive";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_NE(e.line().find("cannot open"), std::string::npos) << e.line();
  }
  machine::dataFileOverride().clear();
}

TEST_F(MainSequenceTest, EscapeInsideATimedPhaseRestoresTheTimerFirst) {
  testing::VirtualMachine vm;
  // 0x81 is the release of Escape (0x01 | 0x80), due 50 ms after the press. The limit of 14.3 ms
  // at the end of this test means the run is over before it arrives.
  vm.host.keys = testing::NoSoundThen({{seconds(5.0), 0x01}, {seconds(5.05), 0x81}});
  EXPECT_EQ(exitCode([] { RunStage("fire"); }), 0);
  EXPECT_EQ(vm.host.console_text, std::string("Break!\n\n") + kNoticeLine + "\n");
  EXPECT_EQ(vm.machine.mode(), VideoMode::Text);
  EXPECT_FALSE(vm.machine.timerInstalled());
  // The program keeps its own flag beside the machine's timer state, and the break has to reset
  // both.
  EXPECT_FALSE(shared.TimerInstalled);
  EXPECT_EQ(vm.machine.keyboardHandler(), nullptr);
  EXPECT_TRUE(has(vm.host.trace_lines, "timer clear"));
  EXPECT_FALSE(has(vm.host.trace_lines, "stage fire end"));
  // Ended within one refresh of the key.
  EXPECT_LT(vm.machine.now() - seconds(5.0), 14'300'000);
}

TEST_F(MainSequenceTest, EscapeWithNoTimerInstalledLeavesTheTimerAlone) {
  // The plasma fades its layers in before it installs its timer.
  testing::VirtualMachine vm;
  vm.host.keys = testing::NoSoundThen({{seconds(3.0), 0x01}});
  EXPECT_EQ(exitCode([] { RunStage("plasma"); }), 0);
  EXPECT_EQ(vm.host.console_text.rfind("Break!\n", 0), 0u);
  // With no "timer set 70" line, the key is known to have come before the timer was installed; the
  // next check then shows that the break cleared none.
  EXPECT_FALSE(has(vm.host.trace_lines, "timer set 70"));
  EXPECT_FALSE(has(vm.host.trace_lines, "timer clear"));
}

TEST_F(MainSequenceTest, OtherKeysAndReleaseCodesDoNothing) {
  testing::VirtualMachine vm;
  // Enter pressed and released, a lone release of Escape, and the space bar: only the make code
  // 0x01 may break.
  vm.host.keys = testing::NoSoundThen(
      {{seconds(4), 0x1C}, {seconds(4.1), 0x9C}, {seconds(4.2), 0x81}, {seconds(4.3), 0x39}});
  EXPECT_EQ(exitCode([] { RunStage("fire"); }), 0);
  EXPECT_EQ(vm.host.console_text, "");
  EXPECT_TRUE(has(vm.host.trace_lines, "stage fire end"));
  EXPECT_FALSE(vm.machine.biosKeyPressed());  // nothing reached the keyboard buffer
}

TEST_F(MainSequenceTest, HoldingEscapeEndsOnTheFirstMakeCode) {
  testing::VirtualMachine vm;
  // Repeated make codes with no release between them, as a held key sends.
  vm.host.keys =
      testing::NoSoundThen({{seconds(5), 0x01}, {seconds(5.5), 0x01}, {seconds(6), 0x01}});
  EXPECT_EQ(exitCode([] { RunStage("fire"); }), 0);
  EXPECT_LT(vm.machine.now(), seconds(5.1));
  // Equal first and last positions mean the message was not printed twice.
  EXPECT_EQ(vm.host.console_text.find("Break!"), vm.host.console_text.rfind("Break!"));
}

TEST_F(MainSequenceTest, AnUnknownStageIsNamedOnOneEscapedLine) {
  testing::VirtualMachine vm;
  try {
    // The line feed and the escape character must come out as the visible text \x0a and \x1b, so
    // the message stays on one line; printable characters pass unchanged.
    RunStage("fire\n\x1b[2Jall good");
    ADD_FAILURE() << "an unknown stage ran";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.line(), "Runtime error 2: no stage named \"fire\\x0a\\x1b[2Jall good\"");
  }
}

TEST_F(MainSequenceTest, StageNamesAreTheShowsInOrder) {
  // The setup is traced as a stage in the full show but is not among these names.
  const std::vector<std::string> names = {"intro", "title", "tunnel", "torus", "voxel",
                                          "fire",  "drop",  "plasma", "skull", "outtro"};
  EXPECT_EQ(StageNames(), names);
}

}  // namespace
}  // namespace sf
