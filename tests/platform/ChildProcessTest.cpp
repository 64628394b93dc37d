/*
 * Exercises ChildProcess, the file dialog and the default viewer against real programs and small
 * scripts. Child arguments arrive unchanged, without any shell re-splitting them. The child's
 * error output comes back in the same line stream as its normal output. The exit code stays
 * readable after the child ends. The dialog and viewer tests put a script first on PATH through
 * ScopedEnvironment; the script writes the arguments it received to a file beside itself, so the
 * tests can compare exactly what was passed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/DefaultViewer.h"
#include "platform/FileDialog.h"

using namespace platform;

namespace {

// Reads until readLine reports the end of the child's output, so this blocks until the child
// closes its output.
std::vector<std::string> allLines(ChildProcess& child) {
    std::vector<std::string> lines;
    std::string line;
    while (child.readLine(line)) lines.push_back(line);
    return lines;
}

// Waits for a file that a background process writes.
bool waitForFile(const std::string& path) {
    // Polls up to 500 times at 10 ms, about five seconds in all, because the viewer runs in the
    // background and the test cannot wait on it.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits a further 20 ms before the final check, even when the file is already there.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::filesystem::exists(path);
}

}  // namespace

TEST(ChildProcess, PassesArgumentsVerbatimAndCollectsOutputAndExitCode) {
    ChildProcess child;
    std::string error;
    // sh takes the word after the script as $0 and the rest as $@, and printf puts each on its own
    // line. Each line below therefore matches only if the space, the quote, $HOME and the
    // semicolon reached the child as single, uninterpreted arguments.
    ASSERT_TRUE(child.start({"sh", "-c", "printf '%s\\n' \"$@\"; echo oops >&2; exit 3", "sh", "two words",
                             "quote\"s", "$HOME", "; rm -rf x"},
                            &error))
        << error;
    // "oops" was written to the error output but is read as the last line of the same stream.
    EXPECT_EQ(allLines(child),
              (std::vector<std::string>{"two words", "quote\"s", "$HOME", "; rm -rf x", "oops"}));
    EXPECT_EQ(child.wait(), 3);
    EXPECT_TRUE(child.hasExited());
    // The code is kept after the first wait, so a second call returns 3 again.
    EXPECT_EQ(child.wait(), 3);  // asking again gives the same code
}

TEST(ChildProcess, LinesWithCarriageReturnsAndAnUnterminatedLastLine) {
    ChildProcess child;
    // The CR before LF is dropped, the empty line is kept, and the unterminated "last" still comes
    // back as a line.
    ASSERT_TRUE(child.start({"printf", "PROGRESS:1/2\r\n\nlast"}));
    EXPECT_EQ(allLines(child), (std::vector<std::string>{"PROGRESS:1/2", "", "last"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, InputIsEmpty) {
    ChildProcess child;
    // cat ends at once only if its input is empty and closed; otherwise allLines would block.
    ASSERT_TRUE(child.start({"cat"}));
    EXPECT_TRUE(allLines(child).empty());
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, SilentChildTimesOutAndCanBeTerminated) {
    ChildProcess child;
    ASSERT_TRUE(child.start({"sleep", "30"}));
    std::string chunk;
    // Asks for at most 511 bytes within 20 ms; sleep writes nothing, so the read reports Timeout
    // rather than End.
    EXPECT_EQ(child.read(chunk, 511, 20), ChildProcess::ReadStatus::Timeout);
    // A zero timeout only checks whether the child has exited and does not wait.
    EXPECT_FALSE(child.waitFor(0));
    child.terminate();
    int code = 0;
    EXPECT_TRUE(child.waitFor(5000, &code));
    // A child killed by signal 9 reports 128 plus the signal number, as shells do.
    EXPECT_EQ(code, 128 + 9);
    // Once the child has exited and been waited for, a read reports End.
    EXPECT_EQ(child.read(chunk, 511, 1000), ChildProcess::ReadStatus::End);
}

TEST(ChildProcess, StartFailures) {
    std::string error;
    ChildProcess missing;
    EXPECT_FALSE(missing.start({"/nonexistent/tool"}, &error));
    EXPECT_NE(error.find("/nonexistent/tool"), std::string::npos);
    // A child that never started reports -1 from wait.
    EXPECT_EQ(missing.wait(), -1);

    ChildProcess empty;
    EXPECT_FALSE(empty.start({}, &error));

    TemporaryFolder folder;
    writeText(folder / "not-executable", "#!/bin/sh\n");
    ChildProcess notExecutable;
    // The file starts with a shebang line but start is expected to refuse it.
    EXPECT_FALSE(notExecutable.start({folder / "not-executable"}, &error));

    ChildProcess twice;
    ASSERT_TRUE(twice.start({"true"}));
    // An object that already holds a child refuses a second start, and the first child still runs
    // to its exit code of 0.
    EXPECT_FALSE(twice.start({"true"}, &error));
    EXPECT_EQ(twice.wait(), 0);
}

// Destroying a running child ends and reaps it; a released child outlives its object, neither
// ended nor waited for (a viewer the user still reads when the host unloads the plug-in).
TEST(ChildProcess, DestroyingEndsARunningChildUnlessReleased) {
    for (bool released : {false, true}) {
        int pid = 0;
        {
            ChildProcess child;
            // sh prints its own pid and exec replaces it with sleep, so the pid read back is the
            // sleeping process itself.
            ASSERT_TRUE(child.start({"sh", "-c", "echo $$; exec sleep 30"}));
            std::string line;
            ASSERT_TRUE(child.readLine(line));
            pid = std::stoi(line);
            if (released) child.release();
            // After release the object no longer counts as started.
            EXPECT_EQ(child.started(), !released);
        }
        if (!released) {
            // kill with signal 0 only probes. It fails here because the process was ended and
            // reaped; a zombie would still answer.
            EXPECT_NE(kill(pid, 0), 0);  // gone and reaped
            continue;
        }
        // The released child is still alive, so the test must kill and reap it itself.
        EXPECT_EQ(kill(pid, 0), 0);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST(FileDialog, ReportsUnavailableWithoutADialogProgram) {
    TemporaryFolder empty;
    // PATH points only at an empty folder, so no dialog program can be found.
    ScopedEnvironment path("PATH", empty.path().c_str());
    FileDialogResult result = openFileDialog({"Select Audio File", "Audio Files", {"*.wav"}, ""});
    EXPECT_EQ(result.status, FileDialogResult::Status::Unavailable);
    EXPECT_NE(result.message.find("No file dialog available"), std::string::npos);
}

TEST(FileDialog, UsesZenityWhenInstalled) {
    TemporaryFolder bin;
    // The fake zenity writes each argument on its own line to "args" beside itself, then prints a
    // path as the user's choice.
    writeScript(bin / "zenity", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\necho /media/song.wav\n");
    // The system folders stay on PATH so that the script's own dirname and printf still resolve.
    ScopedEnvironment path("PATH", (bin.path() + ":/usr/bin:/bin").c_str());
    FileDialogResult result =
        openFileDialog({"Select Audio File", "Audio Files (wav, mp3)", {"*.wav", "*.mp3"}, ""});
    EXPECT_EQ(result.status, FileDialogResult::Status::Chosen);
    EXPECT_EQ(result.path, "/media/song.wav");
    // The filter argument is the label, then " | ", then the patterns joined by spaces.
    EXPECT_EQ(
        readText(bin / "args"),
        "--file-selection\n--title=Select Audio File\n--file-filter=Audio Files (wav, mp3) | *.wav *.mp3\n");

    writeScript(bin / "zenity", "exit 1\n");
    // Exit status 1 with no output counts as Cancelled.
    EXPECT_EQ(openFileDialog({"t", "", {}, ""}).status, FileDialogResult::Status::Cancelled);
    writeScript(bin / "zenity", "echo broken display; exit 255\n");
    // Exit status 255 counts as Failed, and the program's output is carried into the message.
    result = openFileDialog({"t", "", {}, ""});
    EXPECT_EQ(result.status, FileDialogResult::Status::Failed);
    EXPECT_NE(result.message.find("broken display"), std::string::npos);
}

TEST(DefaultViewer, StartsTheViewerWithTheTargetAsOneArgument) {
    TemporaryFolder bin;
    // The script writes to a temporary name and then renames it, so "opened" only appears once its
    // content is complete.
    writeScript(bin / "xdg-open",
                "printf '%s|' \"$@\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
    ScopedEnvironment path("PATH", (bin.path() + ":/usr/bin:/bin").c_str());
    std::string error;
    // The query characters and the space must reach the viewer as one argument.
    ASSERT_TRUE(openInDefaultViewer("https://example.com/docs?a=1&b=2 x", &error)) << error;
    ASSERT_TRUE(waitForFile(bin / "opened"));
    EXPECT_EQ(readText(bin / "opened"), "https://example.com/docs?a=1&b=2 x|");

    // An empty target, one starting with a dash and one containing a newline are all refused.
    EXPECT_FALSE(openInDefaultViewer("", &error));
    EXPECT_FALSE(openInDefaultViewer("--help", &error));
    EXPECT_FALSE(openInDefaultViewer("a\nb", &error));

    TemporaryFolder empty;
    ScopedEnvironment noPath("PATH", empty.path().c_str());
    EXPECT_FALSE(openInDefaultViewer("https://example.com", &error));
    // When xdg-open is not on PATH, the error names it.
    EXPECT_NE(error.find("xdg-open"), std::string::npos);
}
