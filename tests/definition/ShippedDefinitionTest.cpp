/*
 * Parses the definition document embedded in the program and checks its content: identity, inputs,
 * parameter counts by type, the slots parameters take, ranges and render-scale flags, groups,
 * processes and their CUDA kernels, other frames and overlays. Slots are worked out here by
 * counting earlier parameters of the same kind in declaration order, so adding or moving a
 * parameter shows up in the expected table. Positions of the buttons in the parameter list and in
 * their groups are also fixed.
 */
#include <map>

#include "DefinitionTestSupport.h"
#include "definition/EmbeddedDefinition.h"

namespace {

class ShippedDefinitionTest : public LoggedTest {};

TEST_F(ShippedDefinitionTest, ContentOfTheVelmoraDocument) {
    XMLEffectDefinition definition;
    ASSERT_TRUE(definition.parse(velmora_definition_xml)) << logText();
    EXPECT_EQ(definition.getName(), "ORBALT Velmora");
    EXPECT_EQ(definition.getCategory(), "Orbalt");
    EXPECT_EQ(definition.getVersion(), "1.1");
    EXPECT_EQ(definition.getReleaseDate(), "2026-08-27");
    EXPECT_EQ(definition.getDebugLevel(), "error");
    EXPECT_TRUE(definition.isFrameVarying());
    EXPECT_FALSE(definition.isTransition());

    ASSERT_EQ(definition.getInputs().size(), 2u);
    EXPECT_EQ(definition.getInputs()[0].name, "Source");
    EXPECT_FALSE(definition.getInputs()[0].optional);
    EXPECT_EQ(definition.getInputs()[1].name, "Mask_Shape");
    EXPECT_TRUE(definition.getInputs()[1].optional);
    EXPECT_EQ(definition.getInputNoInputCode("Mask_Shape"), 2);

    std::map<std::string, int> byType;
    // Counts parameters per type, and the seven expected counts add up to the 33 checked next.
    for (const ParameterDefinition& p : definition.getParameters()) ++byType[p.type];
    EXPECT_EQ(definition.getParameters().size(), 33u);
    EXPECT_EQ(byType, (std::map<std::string, int>{{"float", 15},
                                                  {"bool", 8},
                                                  {"choice", 3},
                                                  {"int", 1},
                                                  {"vec2", 2},
                                                  {"pushbutton", 2},
                                                  {"status", 2}}));

    // Slots are ranks among parameters of the same kind (choices share the integer slots). The
    // controls added after the original 23 leave every earlier slot where it was.
    std::map<std::string, int> rank;
    std::map<std::string, int> slot;
    // A parameter's slot is the number of earlier parameters of its kind, with choices counted as
    // int. For example, temporal_frames at slot 2 comes after mask_from at 0 and fill_model at 1.
    for (const ParameterDefinition& p : definition.getParameters()) {
        const std::string kind = p.type == "choice" ? "int" : p.type;
        slot[p.name] = rank[kind]++;
    }
    const std::map<std::string, int> expected = {
        {"grain_chromatic", 14}, {"edge_mode", 4},       {"mask_from", 0},
        {"fill_model", 1},       {"fit_to_hole", 5},     {"temporal_enable", 6},
        {"temporal_frames", 2},  {"temporal_motion", 3}, {"temporal_show", 7}};
    for (const auto& [name, index] : expected) EXPECT_EQ(slot[name], index) << name;

    const ParameterDefinition& offset = definition.getParameter("source_offset");
    ASSERT_EQ(offset.components.size(), 2u);
    EXPECT_EQ(offset.components[1].name, "y");
    EXPECT_EQ(offset.components[1].minValue, -2.0);
    EXPECT_EQ(offset.components[1].maxValue, 2.0);
    // DOUBLE_EQ is used because 0.0001 has no exact binary form; the bounds above are compared
    // exactly.
    EXPECT_DOUBLE_EQ(offset.components[0].inc, 0.0001);
    const ParameterDefinition& blur = definition.getParameter("blur_amount");
    // blur_amount accepts values up to 1000, while its displayed range stops at 200.
    EXPECT_EQ(blur.defaultValue, 50.0);
    EXPECT_EQ(blur.maxValue, 1000.0);
    EXPECT_EQ(blur.displayMax, 200.0);
    // Every pixel distance follows the render scale; nothing else does.
    const std::set<std::string> scaled = {"blur_amount",    "dir_amount",       "mask_grow",
                                          "mask_blur",      "post_blur_amount", "post_dir_amount",
                                          "retexture_blur", "grain_size"};
    // All parameters are checked, so a listed one that is not scaled fails, and so does a scaled
    // one that is not listed.
    for (const ParameterDefinition& parameter : definition.getParameters())
        EXPECT_EQ(parameter.resolution_scaled, scaled.count(parameter.name) == 1) << parameter.name;
    const ParameterDefinition& maskFrom = definition.getParameter("mask_from");
    ASSERT_EQ(maskFrom.options.size(), 3u);
    EXPECT_EQ(maskFrom.options[0].label, "Mask Shape's Luminance");
    EXPECT_EQ(maskFrom.options[2].value, "2");
    EXPECT_EQ(definition.getParameter("edge_mode").hint, "Off=clamp/stretch edges, On=reflect edges");

    // The seven group sizes add up to 33, the parameter count, and only the first group, index 0,
    // is open.
    const std::vector<std::size_t> groupSizes = {10, 5, 6, 6, 1, 1, 4};
    ASSERT_EQ(definition.getGroups().size(), groupSizes.size());
    for (std::size_t g = 0; g < groupSizes.size(); ++g) {
        EXPECT_EQ(definition.getGroups()[g].parameters.size(), groupSizes[g])
            << definition.getGroups()[g].name;
        EXPECT_EQ(definition.getGroups()[g].open, g == 0) << definition.getGroups()[g].name;
    }
    EXPECT_EQ(definition.getGroups()[5].name, "Source Offset");
    EXPECT_EQ(definition.getGroups()[6].name, "Temporal Fill");

    // The specified three processes, and the fill from other frames before the composite.
    ASSERT_EQ(definition.getProcesses().size(), 4u);
    EXPECT_EQ(definition.getProcesses()[2].name, "temporal_chain");
    std::vector<std::string> cudaFiles;
    std::vector<int> cudaExecutions;
    int passes = 0;
    // Only CUDA kernels are gathered, in process order, and their executions add up to 4 + 3 + 2 +
    // 2 + 2 + 1 = 14 passes.
    for (const ProcessDefinition& process : definition.getProcesses()) {
        for (const KernelDefinition& kernel : process.kernels) {
            if (kernel.platform != "cuda") continue;
            cudaFiles.push_back(kernel.file);
            cudaExecutions.push_back(kernel.executions);
            passes += kernel.executions;
        }
    }
    EXPECT_EQ(cudaFiles, (std::vector<std::string>{"mask_prep.cu", "blur_divide.cu", "post_blur.cu",
                                                   "temporal_fill.cu", "retexture_blur.cu", "composite.cu"}));
    EXPECT_EQ(cudaExecutions, (std::vector<int>{4, 3, 2, 2, 2, 1}));
    EXPECT_EQ(passes, 14);
    const OtherFramesDefinition& other = definition.getOtherFrames();
    EXPECT_EQ(other.reach, "temporal_frames");
    EXPECT_EQ(other.enable, "temporal_enable");
    EXPECT_EQ(other.picture, "Source");
    EXPECT_EQ(other.mask, "Mask_Shape");
    EXPECT_EQ(definition.getProcesses()[1].kernels.size(), 4u);  // cuda and metal twins
    EXPECT_TRUE(definition.getPages().empty());
    // The offsets' on-screen controls, each drawn while its offset is in use.
    ASSERT_EQ(definition.getOverlays().size(), 2u);
    EXPECT_EQ(definition.getOverlayCoordinates(), OverlayCoordinates::Centered);
    for (const OverlayDefinition& overlay : definition.getOverlays())
        EXPECT_EQ(overlay.type, OverlayDefinition::Offset);
    EXPECT_EQ(definition.getOverlays()[0].param, "source_offset");
    EXPECT_EQ(definition.getOverlays()[0].visible_when, "source_offset != 0");
    EXPECT_EQ(definition.getOverlays()[1].param, "retexture_offset");
    EXPECT_EQ(definition.getOverlays()[1].visible_when, "retexture_enable");
    // The buttons and their status texts come last, so that no earlier control moves.
    const std::vector<ParameterDefinition>& all = definition.getParameters();
    // Indices 29 and 30 of the 33 are the two buttons, and each also sits at index 4 of groups 2
    // and 3.
    EXPECT_EQ(all[29].name, "find_texture_source");
    EXPECT_EQ(all[30].name, "match_grain");
    EXPECT_EQ(definition.getGroups()[2].parameters[4], "find_texture_source");
    EXPECT_EQ(definition.getGroups()[3].parameters[4], "match_grain");
}

}  // namespace
