/*
 * Tests the process-wide PluginLog singleton through its public calls and the files it writes into
 * a per-test folder named by an environment variable. The areas covered are session headers, level
 * filtering and parsing, backup shifting, size-based rotation checked every hundredth written
 * line, failed opens, path handling and whole lines across threads and processes. The singleton
 * keeps its state between tests, so each test calls switchEffect to open a file in its own folder,
 * and most reset the level to Error at the end. Tests needing exit-time behaviour or planted files
 * fork children and flush first, so buffered lines are not written twice.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/PluginLog.h"

namespace fs = std::filesystem;

namespace {

// An unopened file yields an empty string, so a missing backup reads as absent text rather than an
// error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PluginLogTest : public ::testing::Test {
  protected:
    // The folder name joins pid and test name, so runs and tests keep separate files. Removing it
    // first stops leftovers from satisfying a check, and the variable is overwritten because the
    // log takes it at each switch.
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("velmora-log-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        setenv("VELMORA_LOG_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        unsetenv("VELMORA_LOG_DIR");
    }
    // The file name the log is expected to use: <effect>_plugin_log.txt inside the folder.
    std::string logPath(const std::string& effect) const {
        return (folder_ / (effect + "_plugin_log.txt")).string();
    }

    fs::path folder_;
};

// The header must begin the file and name its path, limits and pid, and the created folder must
// have mode 0700.
TEST_F(PluginLogTest, SwitchWritesSessionHeaderInOwnerOnlyFolder) {
    PluginLog& log = PluginLog::instance();
    log.switchEffect("hdr");
    log.flush();
    EXPECT_EQ(log.path(), logPath("hdr"));
    const std::string text = readFile(logPath("hdr"));
    EXPECT_EQ(text.rfind("=== hdr Plugin Session Started ===\nSession time: ", 0), 0u) << text;
    EXPECT_NE(text.find("\nLog file: " + logPath("hdr") +
                        "\nMax log size: 2 MB, backups: 2\nProcess id: " + std::to_string(::getpid()) + "\n"),
              std::string::npos)
        << text;
    struct stat info {};
    ASSERT_EQ(stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PluginLogTest, LevelFiltersLinesAndPrefixes) {
    PluginLog& log = PluginLog::instance();
    log.switchEffect("levels");
    log.setLevel(LogLevel::Error);
    VLOG_ERROR("e%d", 1);
    VLOG_INFO("i%d", 1);
    VLOG_DEBUG("d%d", 1);
    // An error line reaches the file at once, without a flush.
    EXPECT_NE(readFile(logPath("levels")).find("[ERROR] e1\n"), std::string::npos);

    // Each setLevel writes an unprefixed 'Debug level: ...' line, as the expected tail shows; d2
    // and d3 are filtered at Info, d4 and d5 pass at Debug.
    log.setLevel(LogLevel::Info);
    VLOG_INFO("i%s", "2");
    VLOG_DEBUG("d2");
    log.debug("d3");
    log.setLevel(LogLevel::Debug);
    log.debug("d%d", 4);
    VLOG_DEBUG("d5");
    log.flush();
    const std::string text = readFile(logPath("levels"));
    // The tail starts at e1 so the header and the earlier setLevel line are ignored.
    const std::string tail = text.substr(text.find("[ERROR] e1\n"));
    EXPECT_EQ(tail, "[ERROR] e1\nDebug level: INFO\n[INFO] i2\nDebug level: DEBUG\n[DEBUG] d4\n[DEBUG] d5\n");
    // The singleton carries its level into later tests, so it is put back to Error.
    log.setLevel(LogLevel::Error);
}

TEST_F(PluginLogTest, LevelFromText) {
    struct Case {
        const char* text;
        LogLevel expected;
    };
    // Only a case-insensitive exact 'debug' or 'info' changes the level; 'warning', empty text and
    // 'info ' with a trailing space all give Error.
    const Case cases[] = {
        {"debug", LogLevel::Debug},   {"DeBuG", LogLevel::Debug}, {"info", LogLevel::Info},
        {"INFO", LogLevel::Info},     {"iNfO", LogLevel::Info},   {"error", LogLevel::Error},
        {"warning", LogLevel::Error}, {"", LogLevel::Error},      {"info ", LogLevel::Error}};
    PluginLog& log = PluginLog::instance();
    for (const Case& c : cases) {
        // Starting from Info makes an Error result a real change, not a leftover.
        log.setLevel(LogLevel::Info);
        log.setLevelFromText(c.text);
        EXPECT_EQ(log.level(), c.expected) << '"' << c.text << '"';
    }
    log.setLevel(LogLevel::Error);
}

TEST_F(PluginLogTest, EachSwitchShiftsBackups) {
    PluginLog& log = PluginLog::instance();
    log.setLevel(LogLevel::Error);
    const std::string path = logPath("shift");
    // Each switch to an existing file moves it to .1 and .1 to .2. Session 1 ends in .2, session 2
    // in .1, session 3 stays current, and with two backups nothing reaches .3.
    for (int session = 1; session <= 3; ++session) {
        log.switchEffect("shift");
        VLOG_ERROR("session %d", session);
    }
    // The switch notice goes into the old file at INFO even though the level is Error.
    log.switchEffect("other");
    EXPECT_NE(readFile(path).find("[ERROR] session 3\n[INFO] === Switching to new effect: other ===\n"),
              std::string::npos);
    EXPECT_NE(readFile(path + ".1").find("[ERROR] session 2\n"), std::string::npos);
    EXPECT_NE(readFile(path + ".2").find("[ERROR] session 1\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(path + ".3"));
}

// Builds a file of exactly `target` bytes after 99 message lines, so that the 100th
// write runs the size check.
void fillTo(PluginLog& log, const std::string& path, long target) {
    // Flushing first makes file_size include the header. The 99th line takes what integer division
    // left: 9950 bytes remaining gives each = 100, 98 lines use 9800 and the last 150.
    log.flush();
    long remaining = target - static_cast<long>(fs::file_size(path));
    const long overhead = 8;  // "[INFO] " and the newline
    const long each = remaining / 99;
    for (int line = 1; line <= 98; ++line) {
        VLOG_INFO("%s", std::string(each - overhead, 'x').c_str());
        remaining -= each;
    }
    VLOG_INFO("%s", std::string(remaining - overhead, 'y').c_str());
    log.flush();
    ASSERT_EQ(static_cast<long>(fs::file_size(path)), target);
}

TEST_F(PluginLogTest, RotatesAtTheHundredthLineOnceFull) {
    PluginLog& log = PluginLog::instance();
    log.switchEffect("rot");
    log.setLevel(LogLevel::Info);
    const std::string path = logPath("rot");
    // 2097152 bytes is exactly 2 MiB, the 2 MB the header announces.
    fillTo(log, path, 2097152);
    EXPECT_FALSE(fs::exists(path + ".1")) << "rotated before the size check";

    VLOG_INFO("line 100");
    log.flush();
    const std::string backup = readFile(path + ".1");
    EXPECT_NE(backup.find("[INFO] === Log rotation triggered (size: 2097152 bytes) ===\n"),
              std::string::npos);
    const std::string fresh = readFile(path);
    EXPECT_EQ(fresh.rfind("=== rot Plugin Log Continued (rotation) ===\nRotation time: ", 0), 0u);
    EXPECT_NE(fresh.find("\nPrevious log backed up to: " + path +
                         ".1\nProcess id: " + std::to_string(::getpid()) + "\n[INFO] line 100\n"),
              std::string::npos);

    // The next rotation pushes the first backup to .2.
    fillTo(log, path, 2097152 + 3000);
    VLOG_INFO("line 200");
    log.flush();
    EXPECT_NE(readFile(path + ".2").find("(size: 2097152 bytes)"), std::string::npos);
    EXPECT_NE(readFile(path + ".1").find("(size: 2100152 bytes)"), std::string::npos);
    log.setLevel(LogLevel::Error);
}

TEST_F(PluginLogTest, OneByteShortIsNotRotated) {
    PluginLog& log = PluginLog::instance();
    log.switchEffect("short");
    log.setLevel(LogLevel::Info);
    const std::string path = logPath("short");
    // One byte under the limit there is no rotation, so a rotation needs at least 2097152 bytes.
    fillTo(log, path, 2097151);
    VLOG_INFO("line 100");
    log.flush();
    EXPECT_FALSE(fs::exists(path + ".1"));
    EXPECT_NE(readFile(path).find("y\n[INFO] line 100\n"), std::string::npos);
    log.setLevel(LogLevel::Error);
}

TEST_F(PluginLogTest, DroppedLinesDoNotAdvanceTheSizeCheck) {
    PluginLog& log = PluginLog::instance();
    log.switchEffect("drop");
    log.setLevel(LogLevel::Info);
    const std::string path = logPath("drop");
    fillTo(log, path, 2097152);
    // Had the filtered lines counted, one of them would have been the 100th write and rotated the
    // full file.
    for (int i = 0; i < 150; ++i) VLOG_DEBUG("dropped");
    EXPECT_FALSE(fs::exists(path + ".1"));
    VLOG_INFO("line 100");
    log.flush();
    EXPECT_TRUE(fs::exists(path + ".1"));
    log.setLevel(LogLevel::Error);
}

TEST_F(PluginLogTest, FailedOpenDropsLinesUntilNextSwitch) {
    PluginLog& log = PluginLog::instance();
    // A plain file where the log folder's parent should be makes the folder impossible to create.
    fs::create_directories(folder_);
    const fs::path blocker = folder_ / "not-a-folder";
    std::ofstream(blocker.string()) << "plain file";
    setenv("VELMORA_LOG_DIR", (blocker / "logs").c_str(), 1);
    log.switchEffect("blocked");
    VLOG_ERROR("lost");  // must not crash or appear anywhere
    log.flush();
    EXPECT_EQ(readFile(blocker.string()), "plain file");

    // A later switch to a usable folder must recover, and the dropped line must not have been kept
    // and written then.
    setenv("VELMORA_LOG_DIR", folder_.c_str(), 1);
    log.switchEffect("blocked");
    VLOG_ERROR("kept");
    const std::string text = readFile(logPath("blocked"));
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("[ERROR] kept\n"), std::string::npos);
}

TEST_F(PluginLogTest, EffectNameCannotLeaveTheFolder) {
    PluginLog& log = PluginLog::instance();
    // The file's parent must be the folder itself, whatever the effect name holds.
    log.switchEffect("../escape");
    EXPECT_EQ(fs::path(log.path()).parent_path(), folder_);
    EXPECT_TRUE(fs::exists(log.path()));
}

TEST_F(PluginLogTest, ConcurrentLinesNeverInterleave) {
    PluginLog& log = PluginLog::instance();
    log.switchEffect("threads");
    log.setLevel(LogLevel::Info);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                VLOG_INFO("writer %d line %d %s", t, i, std::string(200, 'a' + t).c_str());
        });
    }
    for (std::thread& writer : writers) writer.join();
    log.flush();
    std::istringstream lines(readFile(logPath("threads")));
    std::string line;
    int messages = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("[INFO] writer ", 0) != 0) continue;
        ++messages;
        // Index 14 is the digit after '[INFO] writer '. The last 200 characters must all be that
        // thread's letter, so text mixed in from another thread shows, and 2000 messages means
        // none were lost.
        const int t = line[14] - '0';
        EXPECT_EQ(line.substr(line.size() - 200), std::string(200, 'a' + t)) << line;
    }
    EXPECT_EQ(messages, 2000);
    log.setLevel(LogLevel::Error);
}

// The static log object says goodbye when the process (or the library) goes away, at INFO only.
TEST_F(PluginLogTest, DestroyedLineAtUnload) {
    for (const LogLevel level : {LogLevel::Info, LogLevel::Error}) {
        const std::string effect = level == LogLevel::Info ? "bye_info" : "bye_error";
        PluginLog::instance().flush();  // nothing buffered is written twice by the child
        // std::exit in the child runs the static destructor, so the destroyed notice appears only
        // when the level lets INFO through; the error line must appear either way.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PluginLog::instance().switchEffect(effect);
            PluginLog::instance().setLevel(level);
            VLOG_ERROR("last words");
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string text = readFile(logPath(effect));
        const std::string last = "[INFO] === Logger Destroyed ===\n";
        const bool destroyed =
            text.size() > last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
        EXPECT_EQ(destroyed, level == LogLevel::Info) << text;
        EXPECT_NE(text.find("[ERROR] last words\n"), std::string::npos);
    }
}

// Runs `work` in a child process with a log of its own; false when it has not ended within
// `seconds` (it is then killed) or ended otherwise than by returning.
bool inChild(const std::function<void()>& work, int seconds = 20) {
    PluginLog::instance().flush();
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // Polling without blocking every 10 ms lets a hung child be killed at the deadline and reaped.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A pipe or a link at the log's path (anyone can plant one in the shared log folders of Windows
// and macOS): loading the plug-in waited for ever on a pipe, and a dangling link made the log create
// its target outside the folder. Neither is opened: each is moved aside like a stale log, and the
// log is a regular file of its own.
class NothingHangs : public PluginLogTest {};
TEST_F(NothingHangs, APipeOrALinkAtTheLogPathIsNeverOpened) {
    // The outside folder stands for a place the log must not write: one link points at a file
    // there that does not exist yet, another at one that does.
    const fs::path outside = folder_ / "outside";
    fs::create_directories(outside);
    std::ofstream((outside / "existing.txt").string()) << "not the log's";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
        std::function<bool(const fs::path& aside)> movedAside;
    } cases[] = {
        {"pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         [](const fs::path& aside) { return fs::is_fifo(aside); }},
        {"dangling", [&](const std::string& path) { fs::create_symlink(outside / "created.txt", path); },
         [](const fs::path& aside) { return fs::is_symlink(aside); }},
        {"linked", [&](const std::string& path) { fs::create_symlink(outside / "existing.txt", path); },
         [](const fs::path& aside) { return fs::is_symlink(aside); }},
        {"lockpipe", [](const std::string& path) { ASSERT_EQ(mkfifo((path + ".lock").c_str(), 0600), 0); },
         [](const fs::path&) { return true; }},
    };
    for (const Case& c : cases) {
        const std::string path = logPath(c.name);
        fs::create_directories(folder_);
        c.plant(path);
        // A blocking open fails this case after 20 seconds instead of hanging the whole run.
        EXPECT_TRUE(inChild([&] {
            PluginLog::instance().switchEffect(c.name);
            VLOG_ERROR("written by %s", c.name);
        })) << c.name
            << ": the plug-in's log hung its load";
        // symlink_status does not follow links, so a link left at the path cannot pass as a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.name;
        EXPECT_NE(readFile(path).find(std::string("written by ") + c.name + "\n"), std::string::npos)
            << c.name;
        EXPECT_TRUE(c.movedAside(path + ".1")) << c.name;
    }
    EXPECT_FALSE(fs::exists(outside / "created.txt")) << "the log created a file outside its folder";
    EXPECT_EQ(readFile((outside / "existing.txt").string()), "not the log's");
}

// A render node runs several jobs at once, each a process with the plug-in and one shared log. Each
// used to start the file afresh, so four jobs left three files and lost lines. Now the lines of all
// of them are in the log, whole, across a rotation, each job's session header names its process,
// and while the file is shared each line carries the id of the process that wrote it.
class RenderFarm : public PluginLogTest {};
TEST_F(RenderFarm, ProcessesSharingTheLogLoseNoLine) {
    // Four forked jobs each switch to the one 'farm' log; the started and go pipes make every job
    // open its session before any writes, so all of them share the file.
    constexpr int kJobs = 4, kLines = 3000;
    const std::string padding(150, '.');
    int started[2], go[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(go), 0);
    PluginLog::instance().flush();
    std::vector<pid_t> jobs;
    for (int job = 0; job < kJobs; ++job) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The job sees the end of `go` if the test goes away.
            close(started[0]);
            close(go[1]);
            PluginLog& log = PluginLog::instance();
            log.switchEffect("farm");
            log.setLevel(LogLevel::Info);
            char byte = 0;
            // Every job has started its session before any writes its lines.
            if (write(started[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) std::_Exit(2);
            for (int line = 0; line < kLines; ++line)
                VLOG_INFO("job %d line %d %s", job, line, padding.c_str());
            std::exit(0);
        }
        jobs.push_back(child);
    }
    // The parent closes its copies of the children's ends, so read on started returns 0 instead of
    // blocking if every job dies before reporting.
    close(started[1]);
    close(go[0]);
    char bytes[kJobs] = {};
    int ready = 0;
    // A read may return fewer bytes than asked, so the loop runs until all four start bytes have
    // arrived.
    for (ssize_t got; ready < kJobs && (got = read(started[0], bytes, kJobs - ready)) > 0;)
        ready += static_cast<int>(got);
    EXPECT_EQ(ready, kJobs);
    // One byte per job releases them all at once; closing go[1] then lets a job still waiting see
    // end of file.
    EXPECT_EQ(write(go[1], bytes, kJobs), kJobs);
    close(go[1]);
    for (pid_t job : jobs) {
        int status = 0;
        ASSERT_EQ(waitpid(job, &status, 0), job);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(started[0]);

    const std::string path = logPath("farm");
    std::string text;
    // Joining oldest first, .2, .1, then current, finds each line whichever file a rotation left
    // it in.
    for (const std::string& file : {path + ".2", path + ".1", path}) text += readFile(file);
    std::map<std::pair<int, int>, int> seen;
    std::set<long> headers;
    // Groups 1 and 2 are the optional '[pid N] ' marker; job, line number and padding are groups 3
    // to 5.
    const std::regex message("\\[INFO\\] (\\[pid ([0-9]+)\\] )?job ([0-9]+) line ([0-9]+) (.*)");
    const std::regex header("Process id: ([0-9]+)");
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    int marked = 0;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, header)) headers.insert(std::stol(match[1]));
        // Any line mentioning 'job ' and 'line ' must match the whole message pattern, so a torn
        // or merged line fails.
        if (line.find("job ") == std::string::npos || line.find("line ") == std::string::npos) continue;
        ASSERT_TRUE(std::regex_match(line, match, message)) << "a torn line: " << line;
        const int job = std::stoi(match[3]), number = std::stoi(match[4]);
        EXPECT_EQ(match[5].str(), padding) << line;
        ++seen[{job, number}];
        if (match[1].matched) {
            ++marked;
            EXPECT_EQ(std::stol(match[2]), static_cast<long>(jobs[static_cast<std::size_t>(job)])) << line;
        }
    }
    // Each of the 12000 (job, line) pairs must appear exactly once: too few keys mean lost lines,
    // a count above one a duplicate.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kJobs * kLines)) << "lines were lost";
    for (const auto& [key, count] : seen)
        EXPECT_EQ(count, 1) << "job " << key.first << " line " << key.second;
    // The job that opened the file first may have written unmarked lines before another joined, so
    // only three jobs' 9000 lines must be marked.
    EXPECT_GE(marked, (kJobs - 1) * kLines) << "the lines of jobs that found the log shared carry their id";
    for (pid_t job : jobs) EXPECT_EQ(headers.count(job), 1u) << "the session header of process " << job;
    // Lines of at least 171 bytes, 9000 of them with a marker of at least 8 more, total over
    // 2124000 bytes, past the 2097152 limit.
    EXPECT_TRUE(fs::exists(path + ".1")) << "the shared file was rotated once full";
}

}  // namespace
