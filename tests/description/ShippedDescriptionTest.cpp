// The shipped effect as hosts see it: clips, parameters, groups and pages per host profile and context.
#include <algorithm>
#include <cmath>

#include "EffectTestSupport.h"
#include "ofxGPURender.h"

using velmora_test::describeEffect;
using velmora_test::TestFolders;
using Names = std::vector<std::string>;

namespace {

// Parameter names in the order the description creates them in the single-page layout. The
// expected lists splice this between the preset block and the group parameters, so any reordering
// in the definition fails the paramNames comparison. Flame's page layout creates parameters page
// by page and does not keep this order.
const Names kDefinitionOrder = {"source_offset",     "blur_amount",
                                "show_unfilled",     "dir_amount",
                                "dir_angle",         "dir_bias",
                                "mask_from",         "mask_grow",
                                "mask_blur",         "post_blur_enable",
                                "post_blur_amount",  "post_dir_amount",
                                "post_dir_angle",    "post_dir_bias",
                                "retexture_enable",  "retexture_offset",
                                "retexture_blur",    "retexture_strength",
                                "grain_enable",      "grain_amount",
                                "grain_size",        "grain_chromatic",
                                "edge_mode",         "fill_model",
                                "fit_to_hole",       "temporal_enable",
                                "temporal_frames",   "temporal_motion",
                                "temporal_show",     "find_texture_source",
                                "match_grain",       "texture_source_status",
                                "grain_match_status"};

// Appends the parts in the order given, keeping each part's own order and any repeats. An empty
// list yields an empty vector. The tests use it to build one full expected creation order from
// fixed pieces.
Names concat(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The seven user group parameters, each named "_grp_" plus its label. In the single-page layout
// they are exactly the children of the "Main" page, in this order. Flame splits them as three on
// "Main" and four on "Page 2".
const Names kUserGroups = {"_grp_Velmora",       "_grp_Post Blur",     "_grp_Retexture",    "_grp_Grain",
                           "_grp_Edge Handling", "_grp_Source Offset", "_grp_Temporal Fill"};

}  // namespace

// An unrecognised host gets the same single-page layout in both contexts. Preset controls come
// first, grouped under presetsHelp. The "Main" page, the definition's parameters and the user
// groups follow, and the alpha/matte and blend controls come last. There is no refresh_presets,
// because unknown hosts get prefilled choices.
TEST(ShippedDescription, SinglePageLayoutForUnknownHostInFilterAndGeneral) {
    for (const char* context : {"filter", "general"}) {
        SCOPED_TRACE(context);
        TestFolders folders;
        auto fx = describeEffect(VELMORA_BUNDLE, "com.example.compositor", context);

        // Group parameters are created after their members: "_grp_Velmora" follows blur_amount in
        // this list even though it is blur_amount's parent. Creation order and parenting are
        // therefore checked separately.
        const Names expected = concat({{"presetsHelp", "factory_preset_list", "preset_list", "delete_preset",
                                        "preset_name", "save_preset", "tutorialsButton", "Main"},
                                       kDefinitionOrder,
                                       kUserGroups,
                                       {"_grp_alpha_matte", "_premultiply_output", "Global Blend", "Blend"}});
        EXPECT_EQ(fx.paramNames(), expected);
        EXPECT_EQ(fx.clipNames(), (Names{"Source", "Mask_Shape", "Output"}));

        // The page holds only the user groups. The preset block, the alpha/matte group and Global
        // Blend sit outside it.
        EXPECT_EQ(fx.pageChildren("Main"), kUserGroups);
        for (const char* name : {"factory_preset_list", "preset_list", "delete_preset", "preset_name",
                                 "save_preset", "tutorialsButton"})
            EXPECT_EQ(fx.parentOf(name), "presetsHelp") << name;
        // blur_amount and mask_blur share the first group, so the mask controls belong to
        // "_grp_Velmora" and not to a group of their own.
        EXPECT_EQ(fx.parentOf("blur_amount"), "_grp_Velmora");
        EXPECT_EQ(fx.parentOf("mask_blur"), "_grp_Velmora");
        EXPECT_EQ(fx.parentOf("post_dir_bias"), "_grp_Post Blur");
        EXPECT_EQ(fx.parentOf("retexture_offset"), "_grp_Retexture");
        EXPECT_EQ(fx.parentOf("grain_chromatic"), "_grp_Grain");
        EXPECT_EQ(fx.parentOf("edge_mode"), "_grp_Edge Handling");
        EXPECT_EQ(fx.parentOf("source_offset"), "_grp_Source Offset");
        EXPECT_EQ(fx.parentOf("_premultiply_output"), "_grp_alpha_matte");
        EXPECT_EQ(fx.parentOf("Blend"), "Global Blend");
        // The preset group is top level; an empty parent name means no enclosing group.
        EXPECT_EQ(fx.parentOf("presetsHelp"), "");

        // Only the first user group starts expanded (1). The other groups checked here, including
        // the preset and alpha/matte groups, start collapsed (0).
        EXPECT_EQ(fx.param("_grp_Velmora")->props().integer(kOfxParamPropGroupOpen), 1);
        EXPECT_EQ(fx.param("_grp_Post Blur")->props().integer(kOfxParamPropGroupOpen), 0);
        EXPECT_EQ(fx.param("presetsHelp")->props().integer(kOfxParamPropGroupOpen), 0);
        EXPECT_EQ(fx.param("_grp_alpha_matte")->props().integer(kOfxParamPropGroupOpen), 0);
        EXPECT_EQ(fx.stringProp("_grp_alpha_matte", kOfxPropLabel), "Alpha / Matte");
        EXPECT_EQ(fx.stringProp("Global Blend", kOfxParamPropHint),
                  "Blend the effect with the original image");
        EXPECT_EQ(fx.param("_premultiply_output")->props().integer(kOfxParamPropAnimates), 0);
    }
}

TEST(ShippedDescription, EffectPropertiesAndContexts) {
    TestFolders folders;
    auto fx = describeEffect(VELMORA_BUNDLE, "com.example.compositor", "filter");
    // These are the effect-level properties from the description, before any instance exists.
    vhost::PropertySet& props = fx.effect->baseProperties();
    EXPECT_EQ(props.string(kOfxPropLabel), "ORBALT Velmora");
    EXPECT_EQ(props.string(kOfxImageEffectPluginPropGrouping), "Orbalt");
    EXPECT_EQ(
        props.string(kOfxPropPluginDescription),
        "Simple object removal using blur and divide technique - blurs plate with inverted mask, divides to "
        "recover colors");
    // Exactly two contexts in this order, and 32-bit float is the only pixel depth offered.
    EXPECT_EQ(props.strings(kOfxImageEffectPropSupportedContexts),
              (Names{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(props.strings(kOfxImageEffectPropSupportedPixelDepths), (Names{kOfxBitDepthFloat}));
    // Instance-safe, as defined by OFX: the host runs one render at a time per instance, while
    // separate instances may render in parallel.
    EXPECT_EQ(props.string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    // No tile support, so the host must supply whole images. No single-instance restriction, so
    // many instances may exist at once.
    EXPECT_EQ(props.integer(kOfxImageEffectPropSupportsTiles), 0);
    EXPECT_EQ(props.integer(kOfxImageEffectPluginPropSingleInstance), 0);
    // The definition has cuda kernels, but on the CPU backend the effect needs host memory: no CUDA.
    EXPECT_NE(props.string(kOfxImageEffectPropCudaRenderSupported), "true");
    EXPECT_NE(props.string(kOfxImageEffectPropCudaStreamSupported), "true");
    // The OpenCL property may be absent. The check fails only when it is both present and "true".
    EXPECT_FALSE(props.has(kOfxImageEffectPropOpenCLRenderSupported) &&
                 props.string(kOfxImageEffectPropOpenCLRenderSupported) == "true");
}

// Resolve's general context gets a fourth clip, "Matte", after Output. It also gets parameters
// that route Resolve's second input and choose where alpha comes from.
TEST(ShippedDescription, ResolveGeneralSynthesizesMatteAndRoutesInputTwo) {
    TestFolders folders;
    auto fx = describeEffect(VELMORA_BUNDLE, "resolve", "general");

    EXPECT_EQ(fx.clipNames(), (Names{"Source", "Mask_Shape", "Output", "Matte"}));
    // Mask_Shape is flagged as a mask and is optional. Source is mandatory and is not a mask.
    // Matte is optional too.
    EXPECT_EQ(fx.clip("Mask_Shape")->props().integer(kOfxImageClipPropIsMask), 1);
    EXPECT_EQ(fx.clip("Source")->props().integer(kOfxImageClipPropIsMask), 0);
    EXPECT_EQ(fx.clip("Source")->props().integer(kOfxImageClipPropOptional), 0);
    EXPECT_EQ(fx.clip("Mask_Shape")->props().integer(kOfxImageClipPropOptional), 1);
    EXPECT_EQ(fx.clip("Matte")->props().integer(kOfxImageClipPropOptional), 1);
    EXPECT_EQ(fx.clip("Matte")->props().integer(kOfxImageEffectPropSupportsTiles), 1);
    EXPECT_EQ(fx.clip("Matte")->props().strings(kOfxImageEffectPropSupportedComponents),
              (Names{kOfxImageComponentRGBA}));

    // Compared with the unknown-host list, refresh_presets sits between save_preset and
    // tutorialsButton. The routing group and its choice, plus _alpha_source, are inserted ahead of
    // _premultiply_output.
    const Names expected =
        concat({{"presetsHelp", "factory_preset_list", "preset_list", "delete_preset", "preset_name",
                 "save_preset", "refresh_presets", "tutorialsButton", "Main"},
                kDefinitionOrder,
                kUserGroups,
                {"_grp_aux_routing", "_aux_input2_feeds", "_grp_alpha_matte", "_alpha_source",
                 "_premultiply_output", "Global Blend", "Blend"}});
    EXPECT_EQ(fx.paramNames(), expected);

    const vhost::Param* feeds = fx.param("_aux_input2_feeds");
    EXPECT_EQ(feeds->props().strings(kOfxParamPropChoiceOption),
              (Names{"None", "Mask Shape", "Matte Input"}));
    // Default index 1 selects "Mask Shape" from the three options above, so by default input 2
    // feeds the mask.
    EXPECT_EQ(feeds->props().integer(kOfxParamPropDefault), 1);
    EXPECT_EQ(fx.parentOf("_aux_input2_feeds"), "_grp_aux_routing");
    EXPECT_EQ(fx.stringProp("_grp_aux_routing", kOfxPropLabel), "Resolve Color Page: Input 2 Routing");

    const vhost::Param* alpha = fx.param("_alpha_source");
    // The hint points users to the routing choice, because the Matte input only receives an image
    // on the color page when input 2 is routed to it.
    EXPECT_EQ(alpha->props().string(kOfxParamPropHint),
              "Matte = the Matte input. Color page: also set 'Use Input 2 As' to Matte Input.");
    EXPECT_EQ(alpha->props().strings(kOfxParamPropChoiceOption),
              (Names{"Auto", "Source's Embedded Alpha", "Matte Input's Luminance", "Opaque (Alpha = 1)"}));
    EXPECT_EQ(alpha->props().integer(kOfxParamPropAnimates), 0);
    EXPECT_EQ(fx.parentOf("_alpha_source"), "_grp_alpha_matte");
}

// The filter context has no Matte clip, so both Matte-related parameters are absent.
// _premultiply_output does not depend on Matte and stays.
TEST(ShippedDescription, ResolveFilterHasNoMatteRoutingOrAlphaSource) {
    TestFolders folders;
    auto fx = describeEffect(VELMORA_BUNDLE, "resolve", "filter");
    EXPECT_EQ(fx.clipNames(), (Names{"Source", "Mask_Shape", "Output"}));
    EXPECT_EQ(fx.param("_aux_input2_feeds"), nullptr);
    EXPECT_EQ(fx.param("_alpha_source"), nullptr);
    EXPECT_NE(fx.param("_premultiply_output"), nullptr);
}

TEST(ShippedDescription, RefreshButtonOnlyWhereChoicesAreNotPrefilled) {
    // presetPrePop: Resolve and Fusion 0 (Refresh shown); Nuke and unknown hosts 1; Flame uses pages.
    const std::vector<std::pair<std::string, bool>> cases = {{"resolve", true},
                                                             {"fusion", true},
                                                             {"nuke", false},
                                                             {"com.example.compositor", false},
                                                             {"flame", false}};
    // Each host is described from scratch. refresh_presets must exist for resolve and fusion only.
    for (const auto& [host, hasRefresh] : cases) {
        SCOPED_TRACE(host);
        TestFolders folders;
        auto fx = describeEffect(VELMORA_BUNDLE, host, "filter");
        EXPECT_EQ(fx.param("refresh_presets") != nullptr, hasRefresh);
    }
}

TEST(ShippedDescription, FlamePagesPaddedToWholeTabs) {
    TestFolders folders;
    // The shipped definition at level "info" drives the test bundle. The log lines checked at the
    // end are written during this description and its unload.
    folders.useDefinition(velmora_test::shippedDefinitionAtLevel("info"));
    auto fx = describeEffect(VELMORA_TEST_BUNDLE, "flame", "general");

    EXPECT_EQ(fx.clipNames(), (Names{"Source", "Mask_Shape", "Output"}));
    // Each Flame tab holds six columns. The three groups on "Main" use all six. The four groups on
    // "Page 2" use five, so one filler group, "_pad_0", completes that tab.
    EXPECT_EQ(fx.pageChildren("Main"), (Names{"_grp_Velmora", "_grp_Post Blur", "_grp_Retexture"}));
    EXPECT_EQ(fx.pageChildren("Page 2"), (Names{"_grp_Grain", "_grp_Edge Handling", "_grp_Source Offset",
                                                "_grp_Temporal Fill", "_pad_0"}));
    // A third tab collects the preset groups, the blend/help group and the alpha/matte group. This
    // gives the log's total of 3 tabs: 2 user tabs plus Settings.
    EXPECT_EQ(fx.pageChildren("Settings"),
              (Names{"factoryPresets", "myPresets", "blendHelpGroup", "_grp_alpha_matte"}));
    // No overflow page named "Main (2)" is created.
    EXPECT_EQ(fx.param("Main (2)"), nullptr);

    // One padding column (6 - 5 on "Page 2") means exactly one pad group. Each pad group has a
    // single-space label, starts closed and is disabled. It holds five disabled booleans,
    // "_pad_0_0" through "_pad_0_4".
    for (int column = 0; column < 1; ++column) {
        const std::string group = "_pad_" + std::to_string(column);
        EXPECT_EQ(fx.stringProp(group, kOfxPropLabel), " ");
        EXPECT_EQ(fx.param(group)->props().integer(kOfxParamPropGroupOpen), 0);
        EXPECT_EQ(fx.param(group)->props().integer(kOfxParamPropEnabled), 0);
        for (int row = 0; row < 5; ++row) {
            const std::string filler = group + "_" + std::to_string(row);
            ASSERT_NE(fx.param(filler), nullptr) << filler;
            EXPECT_EQ(fx.param(filler)->kind(), vhost::ParamKind::Boolean);
            EXPECT_EQ(fx.parentOf(filler), group);
            EXPECT_EQ(fx.param(filler)->props().integer(kOfxParamPropEnabled), 0);
        }
    }
    // A second padding column would have produced "_pad_1".
    EXPECT_EQ(fx.param("_pad_1"), nullptr);

    // Parameters are created page by page: the Source Offset group comes after Grain.
    const Names names = fx.paramNames();
    // Gives a name's index in the creation order. A missing name yields names.size(), which sorts
    // after every real name.
    auto position = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    EXPECT_LT(position("grain_chromatic"), position("source_offset"));
    // Each page parameter is created before the parameters placed on it, and the last filler comes
    // before the "Settings" page.
    EXPECT_LT(position("Page 2"), position("source_offset"));
    EXPECT_LT(position("_pad_0_4"), position("Settings"));

    // Flame splits presets into factory and user groups. Blend, getHelp and show_overlays (on by
    // default) share blendHelpGroup. tutorialsButton, refresh_presets and Global Blend are not
    // created at all.
    for (const char* name : {"preset_list", "delete_preset", "preset_name", "save_preset"})
        EXPECT_EQ(fx.parentOf(name), "myPresets") << name;
    EXPECT_EQ(fx.parentOf("factory_preset_list"), "factoryPresets");
    EXPECT_EQ(fx.parentOf("Blend"), "blendHelpGroup");
    EXPECT_EQ(fx.parentOf("getHelp"), "blendHelpGroup");
    EXPECT_EQ(fx.parentOf("show_overlays"), "blendHelpGroup");
    EXPECT_EQ(fx.param("show_overlays")->props().integer(kOfxParamPropDefault), 1);
    EXPECT_EQ(fx.parentOf("_premultiply_output"), "_grp_alpha_matte");
    EXPECT_EQ(fx.param("tutorialsButton"), nullptr);
    EXPECT_EQ(fx.param("refresh_presets"), nullptr);
    EXPECT_EQ(fx.param("Global Blend"), nullptr);

    // The log is read only after unloading, so lines written during unload are included.
    fx.unload();
    const std::string log = folders.logText();
    EXPECT_NE(log.find("Using page layout for Flame (2 pages)"), std::string::npos);
    // Worked numbers: "Main" uses 6 of 6 columns, so 0 padding columns and 1 tab. "Page 2" uses 5,
    // so 6 - 5 = 1 padding column and 1 tab. With Settings that makes 3 tabs.
    EXPECT_NE(log.find("  Page 'Main': 6 columns used, padding to 6 (0 padding cols, 1 Flame tab)"),
              std::string::npos);
    EXPECT_NE(log.find("  Page 'Page 2': 5 columns used, padding to 6 (1 padding cols, 1 Flame tab)"),
              std::string::npos);
    EXPECT_NE(log.find("  Total Flame tabs: 3 (user: 2 + Settings: 1)\n"), std::string::npos);
    // A correct Flame layout writes no warning at all.
    EXPECT_EQ(log.find("WARNING"), std::string::npos);
}

// Every parameter of the shipped definition with the values the host receives.
TEST(ShippedDescription, ParameterValuesAsDeclared) {
    // One float parameter as the host should receive it: default, hard min/max, slider (display)
    // min/max, increment and displayed digits.
    struct Row {
        const char* name;
        const char* label;
        double def, min, max, dmin, dmax, inc;
        int digits;
    };
    // Floats (and the two vec2, whose components share the numbers).
    const Row floats[] = {
        {"source_offset", "Source Offset", 0, -2, 2, -2, 2, 0.0001, 4},
        {"blur_amount", "Velmora Amount", 50, 0, 1000, 0, 200, 0.05, 2},
        {"dir_amount", "Directional Amount", 0, 0, 800, 0, 200, 0.05, 2},
        {"dir_angle", "Directional Angle", 0, -360, 360, -180, 180, 0.05, 2},
        {"dir_bias", "Directional Bias", 0, -1, 1, -1, 1, 0.001, 3},
        {"mask_grow", "Mask Grow", 0, -20, 50, -10, 20, 0.1, 1},
        {"mask_blur", "Mask Blur", 0, 0, 50, 0, 20, 0.1, 1},
        {"post_blur_amount", "Blur Amount", 10, 0, 100, 0, 50, 0.05, 2},
        {"post_dir_amount", "Directional Amount", 0, 0, 200, 0, 100, 0.05, 2},
        {"post_dir_angle", "Directional Angle", 0, -360, 360, -180, 180, 0.05, 2},
        {"post_dir_bias", "Directional Bias", 0, -1, 1, -1, 1, 0.001, 3},
        {"retexture_offset", "Retexture Offset", 0, -2, 2, -2, 2, 0.0001, 4},
        {"retexture_blur", "Retexture Blur", 5, 0, 50, 0, 20, 0.05, 2},
        {"retexture_strength", "Retexture Strength", 100, 0, 200, 0, 150, 0.05, 2},
        {"grain_amount", "Grain Amount", 0.5, 0, 2, 0, 1, 0.05, 2},
        {"grain_size", "Grain Size", 1, 0.01, 10, 0.1, 3, 0.05, 2},
        {"grain_chromatic", "Grain Chromatic", 0, 0, 1, 0, 1, 0.05, 2},
    };
    // Each switch's name and label. All of them must default to off.
    const std::pair<const char*, const char*> bools[] = {{"show_unfilled", "Highlight Unfilled"},
                                                         {"post_blur_enable", "Enable"},
                                                         {"retexture_enable", "Enable Retexture"},
                                                         {"grain_enable", "Enable Grain"},
                                                         {"edge_mode", "Reflect Edges"}};
    // Expected hint text per parameter. mask_from's hint is checked separately below.
    const std::pair<const char*, const char*> hints[] = {
        {"source_offset",
         "Shift where colors are sampled from (centered coords) - pulls color from another area"},
        {"blur_amount", "Primary blur amount - increase until masked area is filled (pixels)"},
        {"show_unfilled", "Red = core not filled; raise Velmora"},
        {"dir_amount", "Additional directional/motion blur (pixels)"},
        {"dir_angle", "Angle of directional blur (degrees)"},
        {"dir_bias", "Shifts blur center along direction (-1=behind, 0=center, 1=ahead)"},
        {"mask_grow", "Expand (or shrink, negative) the mask in pixels"},
        {"mask_blur", "Soften the mask edge (pixels)"},
        {"post_blur_enable", "Enable additional smoothing after the divide operation"},
        {"post_blur_amount", "Smoothing amount after divide (pixels)"},
        {"post_dir_amount", "Additional directional blur for post smoothing (pixels)"},
        {"post_dir_angle", "Angle of post directional blur (degrees)"},
        {"post_dir_bias", "Shifts post blur center along direction (-1=behind, 0=center, 1=ahead)"},
        {"retexture_enable", "Transfer texture/detail from another part of the frame"},
        {"retexture_offset", "Where to sample texture from (centered coords)"},
        {"retexture_blur", "Blur for frequency extraction - controls which detail frequencies transfer"},
        {"retexture_strength", "Strength of texture transfer (percentage)"},
        {"grain_enable", "Add film grain to blend patched area with surrounding footage"},
        {"grain_amount", "Intensity of grain"},
        {"grain_size", "Size/coarseness of grain"},
        {"grain_chromatic", "Color variation in grain (0=monochrome, 1=full RGB variation)"},
        {"edge_mode", "Off=clamp/stretch edges, On=reflect edges"},
    };

    TestFolders folders;
    auto fx = describeEffect(VELMORA_BUNDLE, "com.example.compositor", "filter");
    // A Double2D parameter is checked in both dimensions against the same row. Increment and
    // digits have no dimension index and are read once.
    for (const Row& row : floats) {
        SCOPED_TRACE(row.name);
        const vhost::Param* p = fx.param(row.name);
        ASSERT_NE(p, nullptr);
        const bool vec2 = p->kind() == vhost::ParamKind::Double2D;
        const int dims = vec2 ? 2 : 1;
        EXPECT_EQ(p->props().string(kOfxPropLabel), row.label);
        // Short and long labels must repeat the main label exactly.
        EXPECT_EQ(p->props().string(kOfxPropShortLabel), row.label);
        EXPECT_EQ(p->props().string(kOfxPropLongLabel), row.label);
        for (int i = 0; i < dims; ++i) {
            EXPECT_DOUBLE_EQ(p->props().number(kOfxParamPropDefault, i), row.def);
            EXPECT_DOUBLE_EQ(p->props().number(kOfxParamPropMin, i), row.min);
            EXPECT_DOUBLE_EQ(p->props().number(kOfxParamPropMax, i), row.max);
            EXPECT_DOUBLE_EQ(p->props().number(kOfxParamPropDisplayMin, i), row.dmin);
            EXPECT_DOUBLE_EQ(p->props().number(kOfxParamPropDisplayMax, i), row.dmax);
        }
        EXPECT_DOUBLE_EQ(p->props().number(kOfxParamPropIncrement), row.inc);
        EXPECT_EQ(p->props().integer(kOfxParamPropDigits), row.digits);
        if (vec2) {
            // Two-component parameters must be plain doubles, so the host does not treat them as
            // normalised or spatial values.
            EXPECT_EQ(p->props().string(kOfxParamPropDoubleType), kOfxParamDoubleTypePlain);
        }
    }
    for (const auto& [name, label] : bools) {
        SCOPED_TRACE(name);
        const vhost::Param* p = fx.param(name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind(), vhost::ParamKind::Boolean);
        EXPECT_EQ(p->props().string(kOfxPropLabel), label);
        EXPECT_EQ(p->props().integer(kOfxParamPropDefault), 0);
    }
    // There is no SCOPED_TRACE in this loop, so the streamed name identifies a failing hint.
    for (const auto& [name, hint] : hints) EXPECT_EQ(fx.stringProp(name, kOfxParamPropHint), hint) << name;

    const vhost::Param* maskFrom = fx.param("mask_from");
    ASSERT_NE(maskFrom, nullptr);
    EXPECT_EQ(maskFrom->props().string(kOfxPropLabel), "Mask From");
    EXPECT_EQ(maskFrom->props().integer(kOfxParamPropDefault), 0);
    // Index 0, the default, is luminance. The hint is "Channel used as the mask", a blank line,
    // then one "option: description" line per option, where each description repeats its option's
    // label.
    EXPECT_EQ(maskFrom->props().strings(kOfxParamPropChoiceOption),
              (Names{"Mask Shape's Luminance", "Mask Shape's Alpha", "Mask Shape's Red Channel"}));
    EXPECT_EQ(maskFrom->props().string(kOfxParamPropHint),
              "Channel used as the mask\n\nMask Shape's Luminance: Mask Shape's Luminance\nMask Shape's "
              "Alpha: Mask "
              "Shape's Alpha\nMask Shape's Red Channel: Mask Shape's Red Channel");
}
