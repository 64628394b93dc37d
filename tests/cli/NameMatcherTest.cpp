// The one way velmora-render finds what a user named: exact, any letter case, a start or whole
// words of a name, the nearest names when nothing matches.
#include <gtest/gtest.h>

#include "NameMatcher.h"

TEST(NameMatcher, ExactThenAnyCaseThenAStartOrWordsThenTheNearest) {
    NameMatcher matcher;
    matcher.add({"mask_from", "Mask From"});
    matcher.add({"Mask Shape's Alpha"});
    matcher.add({"Mask Shape's Red Channel"});
    matcher.add({"render"});
    matcher.add({"Render"});
    matcher.add({"presets"});
    matcher.add({"params"});
    using Outcome = NameMatcher::Outcome;
    struct Case {
        const char* typed;
        Outcome outcome;
        std::size_t entry;               // when found
        std::vector<std::string> names;  // otherwise
    } cases[] = {
        {"render", Outcome::Found, 3, {}},  // exact beats the same letters in another case
        {"Render", Outcome::Found, 4, {}},
        {"RENDER", Outcome::Ambiguous, 0, {"render", "Render"}},
        {" mask from ", Outcome::Found, 0, {}},  // a label in any case, blanks around it
        {"Alpha", Outcome::Found, 1, {}},        // a whole word
        {"shape's red", Outcome::Found, 2, {}},  // a run of words
        {"red chan", Outcome::Unknown, 0, {}},   // words are whole
        {"pre", Outcome::Found, 5, {}},          // a start
        {"p", Outcome::Ambiguous, 0, {"presets", "params"}},
        {"Mask",
         Outcome::Ambiguous,
         0,
         {"mask_from", "Mask From", "Mask Shape's Alpha", "Mask Shape's Red Channel"}},
        {"rendr", Outcome::Unknown, 0, {"render", "Render"}},
        {"paramz", Outcome::Unknown, 0, {"params"}},
        {"", Outcome::Unknown, 0, {}},
    };
    for (const Case& c : cases) {
        const NameMatcher::Match m = matcher.match(c.typed);
        EXPECT_EQ(m.outcome, c.outcome) << c.typed;
        if (c.outcome == Outcome::Found) {
            EXPECT_EQ(m.entry(), c.entry) << c.typed;
        } else if (c.names.size() || c.outcome == Outcome::Unknown) {
            EXPECT_EQ(m.names, c.names) << c.typed;
        }
    }
}

TEST(NameMatcher, OptionsByTheirStartWithTheirValue) {
    const std::vector<std::string> options = {"--frames", "--help", "--half", "--host", "--plate"};
    EXPECT_EQ(fullOptionName("--fr", options), "--frames");
    EXPECT_EQ(fullOptionName("--fr=1-5", options), "--frames=1-5");
    EXPECT_EQ(fullOptionName("--PLATE", options), "--plate");
    EXPECT_EQ(fullOptionName("--h", options), "--h");      // ambiguous: left for the caller to refuse
    EXPECT_EQ(fullOptionName("plate", options), "plate");  // a word that is no option stays one
    EXPECT_EQ(optionHint("--h", options), "; it could be '--help', '--half' or '--host'");
    EXPECT_EQ(optionHint("--plste", options), "; did you mean '--plate'?");
}
