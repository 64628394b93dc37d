/*
 * Runs the two analysis buttons that inspect the plate around a masked hole and set the Retexture
 * and grain controls, and keeps an outline of that hole for the overlays. Both buttons go through
 * fetchFrame, which fetches the Source and Mask_Shape images and checks they are float RGBA in
 * host memory. It lays the mask on the plate's pixel grid when their bounds differ and measures
 * the prepared hole on a coarse cell grid. Results are written inside one edit block together with
 * a status string. afterPresetApplied reuses findTextureSource, and keepHoleOutline runs on
 * renders and stores the outline under outlineMutex_ for holeOutline to copy out, gated by the
 * viewers_ count.
 */
#include "plugin/TextureMatching.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "gpu/GpuRuntime.h"
#include "log/PluginLog.h"
#include "plugin/GenericEffect.h"
#include "texture/GrainMeasure.h"
#include "texture/HoleOutline.h"
#include "texture/TextureSourceSearch.h"

namespace {

// Cells along the longer side: the search and the grain work on this grid, the outline on a finer one.
constexpr int kSearchCells = 240;
constexpr int kOutlineCells = 320;

// A host image in host memory, as the analysis reads it; false when it is not float RGBA.
bool viewOf(const OFX::Image& image, texture::RgbaView& view) {
    // Accepts only 32-bit float RGBA with pixel data present. The stride test needs each row to
    // hold at least width × 16 bytes (four 4-byte floats), e.g. |rowBytes| ≥ 30720 for a width of
    // 1920. The absolute value lets rows that run bottom-up with a negative stride pass.
    if (image.getPixelDepth() != OFX::eBitDepthFloat ||
        image.getPixelComponents() != OFX::ePixelComponentRGBA || !image.getPixelData())
        return false;
    const OfxRectI& b = image.getBounds();
    view.data = static_cast<const unsigned char*>(image.getPixelData());
    view.width = b.x2 - b.x1;
    view.height = b.y2 - b.y1;
    view.rowBytes = image.getRowBytes();
    return view.valid() && std::llabs(static_cast<long long>(view.rowBytes)) >= 16LL * view.width;
}

// The mask laid on the plate's pixel grid (zero where it has no pixels), when their bounds differ.
std::vector<float> onGrid(const OFX::Image& mask, const texture::RgbaView& maskView, const OfxRectI& frame) {
    const OfxRectI& m = mask.getBounds();
    const int width = frame.x2 - frame.x1, height = frame.y2 - frame.y1;
    // Zero-filled, so any part of the plate the mask does not reach reads as an empty mask. Pixels
    // are packed at 16 bytes each, the stride fetchFrame gives the view it builds on this buffer.
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4, 0.0f);
    // Only the intersection of the two bounds is copied; with no overlap the result stays all
    // zeros. Example: frame x 0..100 and mask x 50..150 copy columns 50..99, reading mask columns
    // 0..49.
    for (int y = std::max(frame.y1, m.y1); y < std::min(frame.y2, m.y2); ++y)
        for (int x = std::max(frame.x1, m.x1); x < std::min(frame.x2, m.x2); ++x) {
            const float* p = maskView.pixel(x - m.x1, y - m.y1);
            std::copy(p, p + 4,
                      pixels.data() + (static_cast<std::size_t>(y - frame.y1) * width + (x - frame.x1)) * 4);
        }
    return pixels;
}

std::string pixelsText(int pixels, const char* positive, const char* negative) {
    // Zero counts as the positive direction; e.g. pixelsText(-12, "right", "left") gives "12 px
    // left".
    return std::to_string(std::abs(pixels)) + " px " + (pixels >= 0 ? positive : negative);
}

std::string number(double value, const char* format) {
    // snprintf truncates to the 32-byte buffer and always terminates it, so the returned string is
    // at most 31 characters.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Owns the fetched images so that plateView, which points into the plate's pixels, stays valid as
// long as the Frame lives. alignedMask owns the re-gridded mask that the mask view points into
// while the hole is measured.
struct TextureMatching::Frame {
    std::unique_ptr<OFX::Image> plate, mask;
    texture::RgbaView plateView;
    std::vector<float> alignedMask;
    texture::CellGrid hole;
};

TextureMatching::TextureMatching(GenericEffect& effect) : effect_(effect) {}

bool TextureMatching::onButton(const std::string& name, double time, OfxPointD renderScale) {
    if (name == "find_texture_source") {
        findTextureSource(time, renderScale);
        return true;
    }
    if (name == "match_grain") {
        matchGrain(time, renderScale);
        return true;
    }
    return false;
}

// Only the x render scale is used, for both grow and blur; e.g. a grow of 10 at a render scale of
// 0.5 becomes 5.
texture::MaskPreparation TextureMatching::maskPreparation(double time, double scale) const {
    texture::MaskPreparation prep;
    prep.channel = effect_.getParameterValue("mask_from", time).asInt();
    // Grow and blur are pixels of the full-size image, scaled with the render as the kernels scale them.
    prep.grow = effect_.getParameterValue("mask_grow", time).asDouble() * scale;
    prep.blur = effect_.getParameterValue("mask_blur", time).asDouble() * scale;
    return prep;
}

// The clip checks come before any fetch so the status can name which input is missing. On any
// failure `frame` may hold partly fetched images, which are released with it.
bool TextureMatching::fetchFrame(double time, OfxPointD renderScale, int cellsAcross, Frame& frame,
                                 std::string& why) {
    OFX::Clip* plateClip = effect_.findClip("Source");
    OFX::Clip* maskClip = effect_.findClip("Mask_Shape");
    if (!plateClip || !plateClip->isConnected()) {
        why = "connect the plate (Source) first";
        return false;
    }
    if (!maskClip || !maskClip->isConnected()) {
        why = "connect a mask (Mask_Shape) that covers the object first";
        return false;
    }
    // reset takes ownership of what the host returned; both images are freed when the Frame goes
    // out of scope.
    frame.plate.reset(plateClip->fetchImage(time));
    frame.mask.reset(maskClip->fetchImage(time));
    texture::RgbaView maskView;
    if (!frame.plate || !frame.mask) {
        why = "the host gave no plate or mask image at this frame";
        return false;
    }
    if (!viewOf(*frame.plate, frame.plateView) || !viewOf(*frame.mask, maskView)) {
        why = "the plate or the mask is not a float RGBA image in memory the plug-in can read";
        return false;
    }
    const OfxRectI& bounds = frame.plate->getBounds();
    const OfxRectI& maskBounds = frame.mask->getBounds();
    if (maskBounds.x1 != bounds.x1 || maskBounds.y1 != bounds.y1 || maskBounds.x2 != bounds.x2 ||
        maskBounds.y2 != bounds.y2) {
        // The re-gridded copy is tightly packed with a positive stride of width × 16 bytes, and it
        // replaces the host mask view for the measurement below.
        frame.alignedMask = onGrid(*frame.mask, maskView, bounds);
        maskView = {reinterpret_cast<const unsigned char*>(frame.alignedMask.data()), frame.plateView.width,
                    frame.plateView.height, static_cast<std::ptrdiff_t>(frame.plateView.width) * 16};
    }
    const int cell = texture::cellSizeFor(frame.plateView.width, frame.plateView.height, cellsAcross);
    // The hole is measured with the mask preparation at this time, scaled by the x render scale.
    frame.hole = texture::measureHole(maskView, maskPreparation(time, renderScale.x), cell);
    return true;
}

void TextureMatching::setStatus(const char* name, const std::string& text) {
    // Exceptions are logged and swallowed so that a status line that cannot be set never aborts
    // the button's work; a missing parameter is skipped silently.
    try {
        if (effect_.paramExists(name)) effect_.fetchStringParam(name)->setValue(text);
    } catch (const std::exception& e) {
        VLOG_ERROR("Could not set %s: %s", name, e.what());
    }
}

void TextureMatching::findTextureSource(double time, OfxPointD renderScale) {
    const char* status = "texture_source_status";
    try {
        Frame frame;
        std::string why;
        texture::TextureSource found;
        // When fetchFrame fails, `found` stays default-constructed and `why` keeps fetchFrame's
        // reason for the status below.
        if (fetchFrame(time, renderScale, kSearchCells, frame, why)) {
            texture::TextureSearchSettings settings;
            // The retexture blur reads this far around every pixel of the place (at most 50 pixels).
            settings.reachPixels =
                std::min(std::ceil(effect_.getParameterValue("retexture_blur", time).asDouble()), 50.0);
            found = texture::findTextureSource(frame.plateView, frame.hole, settings);
            why = found.reason;
        }
        if (!found.found) {
            VLOG_INFO("Find Texture Source: nothing found at t=%.3f: %s", time, why.c_str());
            setStatus(status, "Nothing found: " + why + ". Retexture Offset is left as it was.");
            return;
        }
        const double height = frame.plateView.height;
        // Both axes are divided by the plate's pixel height. Example: dx 54, dy −27 on a 1080-high
        // plate give (0.05, −0.025).
        const double ox = found.dx / height, oy = found.dy / height;
        // The offset, the enable switch and the status are grouped so the host can undo them as
        // one step.
        effect_.beginEditBlock("Find Texture Source");
        effect_.fetchDouble2DParam("retexture_offset")->setValue(ox, oy);
        effect_.fetchBooleanParam("retexture_enable")->setValue(true);
        const std::string text = "Texture from " + pixelsText(found.dx, "right", "left") + " and " +
                                 pixelsText(found.dy, "up", "down") + " of the hole, the closest match of " +
                                 std::to_string(found.candidates) + " clear places.";
        setStatus(status, text);
        effect_.endEditBlock();
        VLOG_INFO("Find Texture Source at t=%.3f: offset (%.4f, %.4f), %d,%d px, score %.3f, %zu places",
                  time, ox, oy, found.dx, found.dy, found.score, found.candidates);
    } catch (const std::exception& e) {
        VLOG_ERROR("Find Texture Source failed: %s", e.what());
        setStatus(status, std::string("Failed: ") + e.what());
    }
}

void TextureMatching::matchGrain(double time, OfxPointD renderScale) {
    const char* status = "grain_match_status";
    try {
        Frame frame;
        std::string why;
        texture::GrainMatch match;
        // Uses the same coarse grid as the texture search, not the finer outline grid.
        if (fetchFrame(time, renderScale, kSearchCells, frame, why)) {
            match = texture::measureGrain(frame.plateView, frame.hole);
            why = match.reason;
        }
        if (!match.measured) {
            VLOG_INFO("Match Grain: nothing measured at t=%.3f: %s", time, why.c_str());
            setStatus(status, "Not matched: " + why + ". The grain controls are left as they were.");
            return;
        }
        // Grain Size is a size in pixels of the full-size image, as the render shows it.
        const double size = match.size / std::max(renderScale.x, 1e-6);
        // All four grain controls and the status change inside one edit block.
        effect_.beginEditBlock("Match Grain");
        effect_.fetchBooleanParam("grain_enable")->setValue(true);
        effect_.fetchDoubleParam("grain_amount")->setValue(match.amount);
        effect_.fetchDoubleParam("grain_size")->setValue(size);
        effect_.fetchDoubleParam("grain_chromatic")->setValue(match.chromatic);
        setStatus(status, "Grain " + number(match.amount, "%.2f") + ", size " + number(size, "%.2f") +
                              ", chromatic " + number(match.chromatic, "%.2f") + " from " +
                              std::to_string(match.blocks) + " patches around the hole.");
        effect_.endEditBlock();
        VLOG_INFO("Match Grain at t=%.3f: amount %.3f, size %.3f, chromatic %.3f (level %.5f, %zu blocks)",
                  time, match.amount, size, match.chromatic, match.level, match.blocks);
    } catch (const std::exception& e) {
        VLOG_ERROR("Match Grain failed: %s", e.what());
        setStatus(status, std::string("Failed: ") + e.what());
    }
}

void TextureMatching::afterPresetApplied(double time, OfxPointD renderScale) {
    const ParameterValue offset = effect_.getParameterValue("retexture_offset", time);
    // Acts only when the preset leaves Retexture on with an offset of exactly (0, 0); any non-zero
    // offset is kept as the preset set it.
    if (!effect_.getParameterValue("retexture_enable", time).asBool() || offset.x() != 0.0 ||
        offset.y() != 0.0)
        return;
    VLOG_INFO("The preset turns Retexture on without a place to read from: finding one");
    findTextureSource(time, renderScale);
    // Nothing found: the object's own detail is not laid back into the fill.
    const ParameterValue after = effect_.getParameterValue("retexture_offset", time);
    if (after.x() == 0.0 && after.y() == 0.0) {
        try {
            effect_.fetchBooleanParam("retexture_enable")->setValue(false);
        } catch (const std::exception& e) {
            VLOG_ERROR("Could not turn Retexture off: %s", e.what());
        }
    }
}

// True when Retexture is on or Source Offset is non-zero, the cases in which the overlays need the
// hole outline.
bool TextureMatching::offsetsInUse(double time) const {
    if (effect_.getParameterValue("retexture_enable", time).asBool()) return true;
    const ParameterValue source = effect_.getParameterValue("source_offset", time);
    return source.x() != 0.0 || source.y() != 0.0;
}

void TextureMatching::keepHoleOutline(const OFX::RenderArguments& args) {
    // With no overlay open or no offset in use, renders skip the fetch and measurement entirely,
    // and the last outline stays stored.
    if (viewers_.load() <= 0 || !offsetsInUse(args.time)) return;
    OFX::Clip* maskClip = effect_.findClip("Mask_Shape");
    OFX::Clip* plateClip = effect_.findClip("Source");
    if (!maskClip || !maskClip->isConnected() || !plateClip) return;
    std::unique_ptr<OFX::Image> mask(maskClip->fetchImage(args.time));
    // A mask that is not float RGBA with pixel data leaves the earlier outline in place.
    if (!mask || mask->getPixelDepth() != OFX::eBitDepthFloat ||
        mask->getPixelComponents() != OFX::ePixelComponentRGBA || !mask->getPixelData())
        return;
    const OfxRectI& b = mask->getBounds();
    const int width = b.x2 - b.x1, height = b.y2 - b.y1;
    // Only a mask of the whole frame tells the whole hole: a tile keeps the earlier outline.
    const OfxRectD rod = plateClip->getRegionOfDefinition(args.time);
    // The mask must span the plate's region of definition at render scale, with one pixel of
    // slack. Example: a 1920-wide region at scale 0.5 needs a mask at least 959 pixels wide.
    if (width < (rod.x2 - rod.x1) * args.renderScale.x - 1.0 ||
        height < (rod.y2 - rod.y1) * args.renderScale.y - 1.0)
        return;

    // This view reads the host's pointer directly, which is only usable when the image lies in CPU
    // memory.
    texture::RgbaView view{static_cast<const unsigned char*>(mask->getPixelData()), width, height,
                           mask->getRowBytes()};
    std::vector<unsigned char> copy;
    if (args.isEnabledCudaRender) {
        // The host handed over device memory: the rows come over to the CPU first.
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 16;
        copy.resize(rowBytes * height);
        const int pitch = mask->getRowBytes();
        const unsigned char* first = view.data;
        // With a negative pitch, row 0 sits at the highest address, so the copy starts from the
        // lowest row in memory. Example: height 3 starts 2 × |pitch| below the data pointer.
        if (pitch < 0) first += static_cast<std::ptrdiff_t>(pitch) * (height - 1);
        // A failed device copy returns without touching the stored outline.
        if (gpuRuntime().memcpy2D(copy.data(), rowBytes, first, static_cast<std::size_t>(std::abs(pitch)),
                                  rowBytes, height, GpuMemcpyDeviceToHost) != 0)
            return;
        // Points at the last packed row and keeps a negative stride, so the view's row order
        // matches the host's layout.
        view.data = pitch < 0 ? copy.data() + rowBytes * (height - 1) : copy.data();
        view.rowBytes =
            pitch < 0 ? -static_cast<std::ptrdiff_t>(rowBytes) : static_cast<std::ptrdiff_t>(rowBytes);
    }
    // Measured on the finer outline grid so the drawn edge follows the hole more closely than the
    // search grid would.
    const texture::CellGrid hole = texture::measureHole(view, maskPreparation(args.time, args.renderScale.x),
                                                        texture::cellSizeFor(width, height, kOutlineCells));
    // Normalized over the mask, which covers the frame: the overlay maps it onto the frame it shows.
    OFX::OverlayOutline outline;
    // Divides by the mask's pixel width and height, so the points do not depend on the render
    // scale.
    auto normalized = [&](float x, float y) {
        return OFX::OverlayPoint{static_cast<double>(x) / width, static_cast<double>(y) / height};
    };
    bool first = true;
    for (const texture::OutlineSegment& s : texture::traceOutline(hole)) {
        for (const OFX::OverlayPoint p : {normalized(s.x0, s.y0), normalized(s.x1, s.y1)}) {
            outline.segments.push_back(p);
            // The first point seeds both corners of the bounding box, and later points widen it.
            // With no segments, the outline is empty but is still stored as kept.
            if (first) outline.low = outline.high = p;
            first = false;
            outline.low = {std::min(outline.low.x, p.x), std::min(outline.low.y, p.y)};
            outline.high = {std::max(outline.high.x, p.x), std::max(outline.high.y, p.y)};
        }
    }
    // The lock is held only for the swap, so overlays reading the outline never wait on the
    // measurement above.
    std::lock_guard<std::mutex> lock(outlineMutex_);
    outline_ = std::move(outline);
    haveOutline_ = true;
}

bool TextureMatching::holeOutline(OFX::OverlayOutline& outline) const {
    std::lock_guard<std::mutex> lock(outlineMutex_);
    if (!haveOutline_) return false;
    // Returns a copy made under the lock, so a later render that stores a new outline cannot
    // change what the caller holds.
    outline = outline_;
    return true;
}
