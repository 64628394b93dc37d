/*
 * Checks every factory preset in VELMORA_FACTORY_PRESETS_DIR against the compiled-in effect
 * definition. For each preset it checks the effect name and version, the kind and range of every
 * parameter value, and the number of stored values. It then formats the loaded values again and
 * compares the result with the file's exact text, so a preset edited by hand in any other layout
 * fails.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "definition/EmbeddedDefinition.h"
#include "definition/XMLEffectDefinition.h"
#include "platform/FileSystem.h"
#include "presets/DefinitionPresets.h"
#include "presets/PresetFolders.h"

namespace {

// Both bounds are inclusive, and the parameter name labels any failure.
void expectWithin(const std::string& name, double value, double low, double high) {
    EXPECT_GE(value, low) << name;
    EXPECT_LE(value, high) << name;
}

}  // namespace

// Every shipped factory preset sets every parameter of the shipped effect to a value inside its
// range, and is stored exactly as the preset writer would store it.
TEST(FactoryPresets, MatchTheShippedEffect) {
    LogCapture log;
    XMLEffectDefinition definition;
    ASSERT_TRUE(definition.parse(velmora_definition_xml));
    const std::vector<PresetParameter> parameters = presetParametersOf(definition);

    const std::vector<std::string> names = listPresetNames(VELMORA_FACTORY_PRESETS_DIR);
    // Requires at least four presets.
    ASSERT_GE(names.size(), 4u);
    for (const std::string& presetName : names) {
        SCOPED_TRACE(presetName);
        const std::string path = presetFilePath(VELMORA_FACTORY_PRESETS_DIR, presetName);
        std::string effect, version;
        const PresetValues values = loadPresetFile(path, effect, version);
        EXPECT_EQ(effect, definition.getName());
        EXPECT_EQ(version, definition.getVersion());

        for (const ParameterDefinition& p : definition.getParameters()) {
            auto found = values.find(p.name);
            // Curves are skipped here but still counted below, so they must be present without
            // being range-checked.
            if (p.type == "pushbutton" || p.type == "status" || p.type == "curve") continue;
            ASSERT_NE(found, values.end()) << p.name;
            const ParameterValue& value = found->second;
            if (p.type == "float" || p.type == "double") {
                EXPECT_EQ(value.kind(), ParameterValue::Kind::Double) << p.name;
                expectWithin(p.name, value.asDouble(), p.minValue, p.maxValue);
            } else if (p.type == "choice") {
                EXPECT_EQ(value.kind(), ParameterValue::Kind::Int) << p.name;
                // A choice holds an option index, so three options allow 0 to 2.
                expectWithin(p.name, value.asInt(), 0, static_cast<double>(p.options.size()) - 1);
            } else if (p.type == "int") {
                // Only the range of an int is checked, not its kind.
                expectWithin(p.name, value.asInt(), p.minValue, p.maxValue);
            } else if (p.type == "bool") {
                EXPECT_EQ(value.kind(), ParameterValue::Kind::Bool) << p.name;
            } else if (p.type == "vec2") {
                ASSERT_EQ(value.kind(), ParameterValue::Kind::Vec2) << p.name;
                ASSERT_EQ(p.components.size(), 2u);
                expectWithin(p.name, value.x(), p.components[0].minValue, p.components[0].maxValue);
                expectWithin(p.name, value.y(), p.components[1].minValue, p.components[1].maxValue);
            }
        }
        // Every parameter that holds a value, and nothing else (buttons and status texts hold none).
        std::size_t holding = 0;
        // Counts every parameter except pushbuttons and status texts, curves included.
        for (const PresetParameter& p : parameters) holding += p.type != "pushbutton" && p.type != "status";
        EXPECT_EQ(values.size(), holding);

        std::string text;
        ASSERT_TRUE(platform::readFile(path, text));
        // Formatting with this fixed creation stamp can only reproduce the file if the file
        // carries the same stamp.
        const std::string created = "2026-08-27T12:00:00";
        EXPECT_EQ(formatPresetXml(effect, version, created, values, parameters), text);
    }
}
