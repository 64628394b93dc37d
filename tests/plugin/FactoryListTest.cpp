/*
 * Tests building the process-wide factory list from an effect document, choosing the log level
 * from the document's debug_level, and the definition registry. The fixture sets VELMORA_LOG_DIR
 * to a folder named after the process and the test, so each test reads only its own log files.
 * TearDown sets the shared PluginLog back to Error. The factory is held once per process, so the
 * first test depends on the order of its calls: first the failing call, then the succeeding one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "definition/EffectDefinitionRegistry.h"
#include "log/PluginLog.h"
#include "plugin/FactoryList.h"
#include "plugin/GenericEffectFactory.h"

namespace {

// Returns the whole file as bytes, or an empty string when it cannot be opened.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// For example, an empty attribute gives <effect name="lvl" category="c" ><pipeline/></effect>, a
// minimal valid effect.
std::string effectWithLevel(const char* levelAttribute) {
    return std::string("<effect name=\"lvl\" category=\"c\" ") + levelAttribute + "><pipeline/></effect>";
}

class FactoryListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Adding the test name keeps the log folders of tests in the same process apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora-factory-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        setenv("VELMORA_LOG_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        // Each test changes the level of the shared singleton, so it is restored here for the
        // tests that follow.
        PluginLog::instance().setLevel(LogLevel::Error);
        std::filesystem::remove_all(folder_);
    }
    std::string logPath() const { return (folder_ / "velmora_plugin_log.txt").string(); }

    std::filesystem::path folder_;
};

// One process-wide factory: the failing and the succeeding calls share this test.
TEST_F(FactoryListTest, FailedConstructionLeavesNothingAndALaterCallTriesAgain) {
    OFX::PluginFactoryArray factories;
    try {
        // The document has no <pipeline> section, so parsing fails and the call throws.
        velmora::fillFactoryList(factories, "<effect name=\"x\" category=\"c\"/>");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to parse embedded XML");
    }
    // A failed build must add no factory, keep no process factory and register no definition, so
    // that a later call can try again.
    EXPECT_TRUE(factories.empty());
    EXPECT_EQ(velmora::processFactory(), nullptr);
    EXPECT_EQ(EffectDefinitionRegistry::find("x"), nullptr);
    const std::string failedLog = readFile(logPath());
    // Linked into a program rather than loaded from a bundle: the path in the system's plug-in folder.
    EXPECT_NE(failedLog.find("[INFO] Creating factory for effect: velmora\n[INFO] XML path: "
                             "/usr/OFX/Plugins/velmora.ofx.bundle/Contents/effects/velmora.xml\n"),
              std::string::npos)
        << failedLog;
    EXPECT_NE(failedLog.find("[ERROR] Failed to parse embedded XML: Effect must have a <pipeline> section"),
              std::string::npos);

    // The compiled-in document.
    velmora::fillFactoryList(factories);
    ASSERT_EQ(factories.size(), 1u);
    GenericEffectFactory* factory = velmora::processFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factories[0], factory);
    EXPECT_EQ(factory->getID(), "com.xmlframework.velmora");
    // The UID is the ID followed by the major and minor version, here 1 and 0.
    EXPECT_EQ(factory->getUID(), "com.xmlframework.velmora10");
    EXPECT_EQ(factory->getMajorVersion(), 1u);
    EXPECT_EQ(factory->getMinorVersion(), 0u);
    EXPECT_EQ(factory->definition().getName(), "ORBALT Velmora");
    EXPECT_EQ(EffectDefinitionRegistry::find("ORBALT Velmora"), &factory->definition());
    // No host has been announced yet, so the default profile is used.
    EXPECT_EQ(factory->hostCapabilities().profileName, "Unknown Host");
    EXPECT_EQ(PluginLog::instance().level(), LogLevel::Error);  // the document's debug_level
    // Starting the new session moved the failed session's log to ".1", which begins with the text
    // read before.
    EXPECT_EQ(readFile(logPath() + ".1").rfind(failedLog, 0), 0u);

    // A second call builds nothing new and starts another log session.
    velmora::fillFactoryList(factories);
    // The second call appends the same factory pointer again rather than building a new one.
    ASSERT_EQ(factories.size(), 2u);
    EXPECT_EQ(factories[1], factory);
    EXPECT_NE(readFile(logPath()).find("=== velmora Plugin Session Started ==="), std::string::npos);
    // The rotation is shifted once more, so the first session is now in ".2".
    EXPECT_NE(readFile(logPath() + ".2"), "");
}

TEST_F(FactoryListTest, DebugLevelOfTheDefinitionSetsTheLog) {
    const struct {
        const char* attribute;
        LogLevel level;
    } cases[] = {{"", LogLevel::Info},
                 {"debug_level=\"none\"", LogLevel::Info},
                 {"debug_level=\"\"", LogLevel::Info},
                 {"debug_level=\"DeBuG\"", LogLevel::Debug},
                 {"debug_level=\"INFO\"", LogLevel::Info},
                 {"debug_level=\"warning\"", LogLevel::Error}};
    for (const auto& c : cases) {
        // The level is reset to Info before each case, so the cases that expect Info show that
        // those attributes leave Info in place.
        PluginLog::instance().setLevel(LogLevel::Info);
        const std::string text = effectWithLevel(c.attribute);
        // The ID comes from the path stem "lvl", not from the effect's name.
        GenericEffectFactory factory("/x/lvl.xml", text.c_str());
        EXPECT_EQ(PluginLog::instance().level(), c.level) << c.attribute;
        EXPECT_EQ(factory.getID(), "com.xmlframework.lvl");
    }
}

TEST_F(FactoryListTest, RegistryReplacesAndIgnoresNull) {
    // Opens the log under the name "registry", so that the null registration below is written to a
    // readable file.
    PluginLog::instance().switchEffect("registry");
    XMLEffectDefinition first, second;
    EffectDefinitionRegistry::registerDefinition("same", &first);
    EffectDefinitionRegistry::registerDefinition("same", &second);
    EffectDefinitionRegistry::registerDefinition("same", nullptr);
    // A second registration under the same name replaces the first; the null one is refused and
    // only logged.
    EXPECT_EQ(EffectDefinitionRegistry::find("same"), &second);
    EXPECT_NE(
        readFile(PluginLog::instance().path())
            .find(
                "[ERROR] EffectDefinitionRegistry::registerDefinition called with null definition for same"),
        std::string::npos);
}

}  // namespace
