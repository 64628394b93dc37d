#pragma once

#include <string>
#include <vector>

// How velmora-render finds what a user named (a command, a parameter, a choice's option, a
// preset): the name exactly as written first; then the same letters in any case; then a name the
// typed text begins ("rend" for "render") or a whole word or run of words of one ("Alpha" for
// "Mask Shape's Alpha"). A stage that matches more than one thing stops the search as ambiguous.
// When nothing matches, the nearest names are offered (a mistyped letter or two, a swapped pair).
class NameMatcher {
  public:
    enum class Outcome { Found, Ambiguous, Unknown };
    // The stage that decided: the name as written, in any letter case, or a start or words of it.
    enum class Stage { Exact, AnyCase, Part, None };

    struct Match {
        Outcome outcome = Outcome::Unknown;
        Stage stage = Stage::None;
        std::vector<std::size_t> entries;  // the entries matched (one when Found), in the order added
        std::vector<std::string> names;    // Ambiguous: the names that matched; Unknown: the nearest
        std::size_t entry() const { return entries.front(); }
    };

    // One thing that can be named, under each of `names` (a parameter's script name and label).
    void add(std::vector<std::string> names);

    Match match(const std::string& typed) const;

    // The first name of every entry, in the order added.
    std::vector<std::string> firstNames() const;

  private:
    std::vector<std::vector<std::string>> entries_;
};

// The candidates closest to a name the user typed (letter case ignored), nearest first: a
// mistyped letter or two, a swapped pair, a missing underscore. At most `most` of them; none
// when nothing is close.
std::vector<std::string> nearestNames(const std::string& typed, const std::vector<std::string>& candidates,
                                      std::size_t most = 3);

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'".
std::string alternatives(const std::vector<std::string>& names);

// What follows "no such NAME" for a failed match: "; did you mean 'a' or 'b'?" for nearest names,
// "; it could be 'a' or 'b'" for an ambiguous one, else "".
std::string matchHint(const NameMatcher::Match& match);

// A command-line word with the option it names written in full ("--fram=5" gives "--frames=5",
// "--Plate" gives "--plate") when it names exactly one of `options`; any other word, and every word
// that does not begin with "--", as it is.
std::string fullOptionName(const std::string& word, const std::vector<std::string>& options);

// The hint for a word that names no option of `options` (see matchHint).
std::string optionHint(const std::string& word, const std::vector<std::string>& options);
