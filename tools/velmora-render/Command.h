/*
 * Declares the record that names each velmora-render sub-command, the run function of each
 * sub-command, and parseWholeNumber, which the commands share for counted options. A run function
 * takes the words after the sub-command's name, writes its report to `out` and its complaints to
 * `err`, and returns the exit status.
 */
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "params/NumberText.h"

// One sub-command of velmora-render: run(arguments after the sub-command name) -> exit code.
struct Command {
    // The word typed after velmora-render that picks this entry.
    const char* name;
    const char* usage;
    // Takes only the arguments after the sub-command name; the returned int is the process exit
    // status.
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// A whole number from `low` to `high` written as the command line gives it ("12", "1e2"), read
// in any locale; false for anything else.
inline bool parseWholeNumber(const std::string& text, int low, int high, int* value) {
    // The text is read as a double so that "1e2" passes as 100. `!(number >= low)` also refuses a
    // NaN, and `number > high` is tested before the cast so that a huge value never reaches it.
    // The round trip through long long refuses fractions: "2.5" becomes 2, which is not 2.5.
    double number = 0.0;
    if (numbertext::parseDouble(text, number) != numbertext::ParseStatus::Ok || !(number >= low) ||
        number > high || number != static_cast<double>(static_cast<long long>(number)))
        return false;
    *value = static_cast<int>(number);
    // `*value` is written only on success, so on failure the caller's variable keeps its earlier
    // value.
    return true;
}

int runList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runDescribe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runDemo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runOverlay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runAnalyze(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runAnalysis(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runParams(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runPresets(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSavePresetCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
