/*
 * Draws the outline the effect reports for its hole, moved by a 2-D offset parameter, and lets the
 * pen drag that offset. Draw and pen-down both refresh the image size and scale the normalized
 * outline into canonical units before use, and the offset is converted through the image height on
 * both axes. A pen-down that hits the moved outline records the starting pen and shift and opens
 * the drag's undo block. Each motion sets the shift from those starting values and writes it, and
 * pen-up writes it once more and closes the block. While dragging, drawing uses the dragged shift.
 */
#include <cmath>
#include <utility>

#include "overlays/OverlayShapes.h"

namespace OFX {

namespace {

// Pixels on screen within which the pen takes an outline.
constexpr double kOutlineReach = 8.0;

}  // namespace

OffsetOverlay::OffsetOverlay(OverlayParamHost* host, std::string param, OverlayEffectHooks* outline)
    : OverlayBase(host), param_(std::move(param)), outline_(outline) {}

// The effect reads an offset in image heights on both axes.
bool OffsetOverlay::readShift(double time, OverlayPoint& shift) const {
    double x = 0.0, y = 0.0;
    if (!host_ || !host_->getDouble2D(param_, time, x, y)) return false;
    // Both axes scale by the height: a stored (0.1, -0.05) on an image 1080 high becomes (108,
    // -54) canonical units.
    shift = OverlayPoint{x * imageHeight(), y * imageHeight()};
    return true;
}

bool OffsetOverlay::writeShift(OverlayPoint shift) const {
    const double h = imageHeight();
    // Inverse of readShift: (108, -54) over height 1080 writes (0.1, -0.05). Without a positive
    // height nothing is written and false is returned.
    return host_ && h > 0.0 && host_->setDouble2D(param_, shift.x / h, shift.y / h);
}

OverlayOutline OffsetOverlay::inImage(const OverlayOutline& normalized) const {
    OverlayOutline outline;
    outline.segments.reserve(normalized.segments.size());
    for (const OverlayPoint& p : normalized.segments) outline.segments.push_back(toImage(p));
    outline.low = toImage(normalized.low);
    outline.high = toImage(normalized.high);
    return outline;
}

bool OffsetOverlay::hits(const OverlayOutline& outline, OverlayPoint shift, OverlayPoint pen,
                         OverlayPoint tolerance) const {
    // Moving the pen back by the shift tests it against the unmoved outline instead of moving
    // every segment.
    const OverlayPoint p{pen.x - shift.x, pen.y - shift.y};
    // Quick rejection: a pen outside the outline's bounding box widened by the tolerance can be
    // neither inside nor near a piece.
    if (p.x < outline.low.x - tolerance.x || p.x > outline.high.x + tolerance.x ||
        p.y < outline.low.y - tolerance.y || p.y > outline.high.y + tolerance.y)
        return false;
    // Inside: a ray to the right crosses the outline's vertical pieces an odd number of times.
    bool inside = false;
    // Points are read in pairs; a trailing odd point is ignored.
    for (std::size_t i = 0; i + 1 < outline.segments.size(); i += 2) {
        const OverlayPoint a = outline.segments[i], b = outline.segments[i + 1];
        // Only pieces straddling the pen's height count, which also skips horizontal pieces, so
        // the division below never divides by zero. For a=(0,0), b=(0,10) and pen (-5,5) the
        // crossing is at x=0, right of the pen, so it toggles.
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) inside = !inside;
        }
        // Near a piece: within the tolerance of the box around it.
        if (p.x >= std::fmin(a.x, b.x) - tolerance.x && p.x <= std::fmax(a.x, b.x) + tolerance.x &&
            p.y >= std::fmin(a.y, b.y) - tolerance.y && p.y <= std::fmax(a.y, b.y) + tolerance.y)
            return true;
    }
    return inside;
}

void OffsetOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    refreshImageSize(args.time);
    OverlayOutline normalized;
    // Nothing is drawn without an outline source or an outline with at least one point.
    if (!outline_ || !outline_->holeOutline(args.time, normalized) || normalized.segments.empty()) return;
    const OverlayOutline outline = inImage(normalized);
    OverlayPoint shift;
    // While dragging, the shift the pen set is drawn instead of the parameter's value.
    if (isDragging())
        shift = dragShift_;
    else if (!readShift(args.time, shift))
        return;

    std::vector<OverlayPoint> moved;
    moved.reserve(outline.segments.size());
    for (const OverlayPoint& p : outline.segments) moved.push_back({p.x + shift.x, p.y + shift.y});
    applyColour(surface);
    surface.setLineWidth(isDragging() ? 2.5f : 1.5f);
    surface.drawLines(moved);
    // From the hole's centre to where it reads, ending in a small circle.
    const OverlayPoint centre{0.5 * (outline.low.x + outline.high.x), 0.5 * (outline.low.y + outline.high.y)};
    const OverlayPoint source{centre.x + shift.x, centre.y + shift.y};
    // Dividing by pixelScale turns canonical units into screen pixels, so the connector needs more
    // than 6 pixels: a shift of (12, 0) at pixelScale (2, 2) is exactly 6 and draws none.
    if (std::hypot((source.x - centre.x) / args.pixelScale.x, (source.y - centre.y) / args.pixelScale.y) >
        6.0) {
        surface.setLineWidth(1.0f);
        surface.drawLines({centre, source});
        drawCircle(surface, source, 4.0, args);
    }
    // The label sits 16 screen pixels past the moved outline's high y edge, level with the source
    // point horizontally.
    drawLabel(surface, OverlayPoint{source.x, outline.high.y + shift.y + 16.0 * args.pixelScale.y});
}

bool OffsetOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    refreshImageSize(args.time);
    OverlayOutline normalized;
    OverlayPoint shift;
    if (!outline_ || !outline_->holeOutline(args.time, normalized) || normalized.segments.empty() ||
        !readShift(args.time, shift))
        return false;
    const OverlayOutline outline = inImage(normalized);
    // The 8-pixel reach becomes canonical units per axis; at pixelScale (2, 1) it is (16, 8).
    const OverlayPoint tolerance{kOutlineReach * args.pixelScale.x, kOutlineReach * args.pixelScale.y};
    if (!hits(outline, shift, args.penPosition, tolerance)) return false;
    dragStartPen_ = args.penPosition;
    dragStartShift_ = dragShift_ = shift;
    // Opens the undo block that penUp closes through endDrag.
    beginDrag("Drag " + param_);
    return true;
}

bool OffsetOverlay::penMotion(const OverlayPenArgs& args) {
    if (!continueDrag(args.time)) return false;
    // Absolute from the drag start: start shift (100, 0) with the pen moved from (500, 500) to
    // (520, 490) gives (120, -10), so a missed motion event loses nothing.
    dragShift_ = OverlayPoint{dragStartShift_.x + args.penPosition.x - dragStartPen_.x,
                              dragStartShift_.y + args.penPosition.y - dragStartPen_.y};
    // Each motion writes the parameter, inside the undo block opened by penDown.
    writeShift(dragShift_);
    return true;
}

bool OffsetOverlay::penUp(const OverlayPenArgs&) {
    if (!isDragging()) return false;
    // Written once more inside the drag's undo block, so the drag stays one step.
    writeShift(dragShift_);
    endDrag();
    return true;
}

}  // namespace OFX
