/*
 * Picks which of several entries a typed name means. Each entry is a list of names, and results
 * refer to entries by the order in which they were added. Matching runs in stages: exact spelling,
 * then ignoring case and surrounding blanks, then a prefix or a run of whole words. The first
 * stage with any hit decides; one entry is found, and several are ambiguous with their names
 * returned. When no stage hits, names within a small edit distance are offered instead, and the
 * option helpers use one entry per option to complete "--" words and word hints.
 */
#include "NameMatcher.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

std::string lowered(const std::string& text) {
    std::string s = text;
    // The lambda takes unsigned char, so bytes above 127 are valid input for tolower.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The words of a name in lower case: runs of letters and digits ("Mask Shape's Alpha" gives mask,
// shape, s, alpha; "blur_amount" gives blur, amount).
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            word += static_cast<char>(std::tolower(c));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Whether `run` appears in `words` as consecutive words.
bool containsRun(const std::vector<std::string>& words, const std::vector<std::string>& run) {
    // An empty run never matches, so typed text with no letters or digits can part-match only as a
    // prefix.
    if (run.empty() || run.size() > words.size()) return false;
    return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t distance(const std::string& a, const std::string& b) {
    // Edit distance that counts a swap of neighbours as one edit: "bulr" to "blur" costs 1, not
    // the 2 that plain replacements would cost.
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace

void NameMatcher::add(std::vector<std::string> names) {
    entries_.push_back(std::move(names));
}

std::vector<std::string> NameMatcher::firstNames() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_)
        if (!entry.empty()) names.push_back(entry.front());
    return names;
}

NameMatcher::Match NameMatcher::match(const std::string& typedText) const {
    const std::string typed = trimmed(typedText);
    const std::string key = lowered(typed);
    const std::vector<std::string> typedWords = wordsOf(typed);
    using Test = std::function<bool(const std::string&)>;
    // Stage two trims and lowers the stored name too, so "Blur " matches "blur". Stage three lets
    // "blu" match "Blur Amount" as a prefix and "amount" match it as a whole word.
    const Test stages[] = {
        [&](const std::string& name) { return name == typed; },
        [&](const std::string& name) { return lowered(trimmed(name)) == key; },
        [&](const std::string& name) {
            return (!key.empty() && lowered(name).rfind(key, 0) == 0) ||
                   containsRun(wordsOf(name), typedWords);
        },
    };
    const Stage stageNames[] = {Stage::Exact, Stage::AnyCase, Stage::Part};
    Match result;
    // Only the first stage with a hit counts, so a single exact match wins even when the same text
    // is part of other names.
    for (std::size_t stage = 0; stage < std::size(stages); ++stage) {
        std::vector<std::size_t> found;
        std::vector<std::string> names;
        for (std::size_t e = 0; e < entries_.size(); ++e)
            for (const std::string& name : entries_[e])
                if (stages[stage](name)) {
                    // An entry counts once however many of its names pass, and found keeps the
                    // entries in their order.
                    if (std::find(found.begin(), found.end(), e) == found.end()) found.push_back(e);
                    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
                }
        if (found.empty()) continue;
        result.outcome = found.size() == 1 ? Outcome::Found : Outcome::Ambiguous;
        result.stage = stageNames[stage];
        result.entries = found;
        // Names are listed only when the result is ambiguous; a single find carries none, so
        // matchHint gives it no hint.
        if (found.size() > 1) result.names = names;
        return result;
    }
    std::vector<std::string> all;
    for (const auto& entry : entries_) all.insert(all.end(), entry.begin(), entry.end());
    result.names = nearestNames(typed, all);
    return result;
}

std::vector<std::string> nearestNames(const std::string& typed, const std::vector<std::string>& candidates,
                                      std::size_t most) {
    const std::string key = lowered(typed);
    // The allowance is a third of the typed length but at least 2, so "brightnes" (9 letters)
    // accepts candidates up to 3 edits away.
    const std::size_t allowed = std::max<std::size_t>(2, key.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> close;
    for (const std::string& candidate : candidates) {
        const std::size_t d = distance(key, lowered(candidate));
        if (d <= allowed &&
            std::none_of(close.begin(), close.end(), [&](const auto& c) { return c.second == candidate; }))
            close.emplace_back(d, candidate);
    }
    // The stable sort keeps candidates of equal distance in the order given; duplicates were
    // already dropped by their exact spelling.
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& c : close) {
        if (names.size() == most) break;
        names.push_back(c.second);
    }
    return names;
}

std::string alternatives(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Joins the names as "'a', 'b' or 'c'"; one name gives "'a'", and no names give an empty
        // string.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += "'" + names[i] + "'";
    }
    return text;
}

std::string matchHint(const NameMatcher::Match& match) {
    if (match.names.empty()) return std::string();
    if (match.outcome == NameMatcher::Outcome::Ambiguous) return "; it could be " + alternatives(match.names);
    return "; did you mean " + alternatives(match.names) + "?";
}

namespace {

NameMatcher::Match matchOption(const std::string& name, const std::vector<std::string>& options) {
    NameMatcher matcher;
    for (const std::string& option : options) matcher.add({option});
    return matcher.match(name);
}

}  // namespace

// Words that do not start with "--" are returned as they are. Otherwise the part before '=' is
// matched and, when exactly one option is found, replaced by its full spelling with the value
// kept, so "--max=4G" with "--max-memory" becomes "--max-memory=4G".
std::string fullOptionName(const std::string& word, const std::vector<std::string>& options) {
    if (word.rfind("--", 0) != 0) return word;
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const NameMatcher::Match match = matchOption(name, options);
    if (match.outcome != NameMatcher::Outcome::Found) return word;
    return options[match.entry()] + (equals == std::string::npos ? std::string() : word.substr(equals));
}

// Matches only the part before '=', as fullOptionName does, and returns the suggestion or
// ambiguity text for an error message.
std::string optionHint(const std::string& word, const std::vector<std::string>& options) {
    return matchHint(matchOption(word.substr(0, word.find('=')), options));
}
