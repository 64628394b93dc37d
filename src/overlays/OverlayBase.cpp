/*
 * Holds what every overlay shares: the visibility condition, the cached image size, conversions
 * between parameter coordinates, normalized points and canonical image units, the drawing colour
 * and the drag state. Conversions read the size cached by refreshImageSize, so callers refresh it
 * at the time they draw or handle a pen before converting. A drag runs from beginDrag, which opens
 * a host undo block, to endDrag, which closes it. continueDrag lets each motion proceed only while
 * the overlay stays visible.
 */
#include "overlays/OverlayBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/NumberText.h"

namespace OFX {

namespace {

// Only spaces and tabs are trimmed; an all-blank string gives an empty one.
std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The first comparison operator of a condition, searched for in a fixed order: the two-character
// operators first, then > and < where no = follows. Returns npos when there is none.
size_t findOperator(const std::string& condition, std::string& op) {
    // Two-character operators come first so ">=" is not read as ">"; each is searched across the
    // whole condition, so "a == 1 != 2" finds "!=" although "==" comes earlier.
    for (const char* candidate : {"!=", "==", ">=", "<="}) {
        const size_t at = condition.find(candidate);
        if (at != std::string::npos) {
            op = candidate;
            return at;
        }
    }
    for (const char* candidate : {">", "<"}) {
        for (size_t at = condition.find(candidate); at != std::string::npos;
             at = condition.find(candidate, at + 1)) {
            if (at + 1 < condition.size() && condition[at + 1] == '=') continue;
            op = candidate;
            return at;
        }
    }
    return std::string::npos;
}

bool compare(double value, const std::string& op, double number) {
    if (op == "!=") return value != number;
    if (op == "==") return value == number;
    if (op == ">=") return value >= number;
    if (op == "<=") return value <= number;
    if (op == ">") return value > number;
    // Any other operator falls through to "<"; findOperator yields only the six listed.
    return value < number;
}

}  // namespace

bool OverlayBase::isVisible(double time) const {
    // No condition means always visible.
    if (visibleWhen_.empty()) return true;
    std::string op;
    const size_t at = findOperator(visibleWhen_, op);
    if (at == std::string::npos) {
        bool value = true;
        // Without an operator the whole condition is a boolean parameter's name; when it cannot be
        // read the overlay stays visible.
        if (!host_ || !host_->getBoolean(trimBlanks(visibleWhen_), time, value)) return true;
        return value;
    }
    const std::string left = trimBlanks(visibleWhen_.substr(0, at));
    const std::string right = trimBlanks(visibleWhen_.substr(at + op.size()));
    // A malformed condition, such as an empty side or a right side that is not a number, leaves
    // the overlay visible rather than hiding it.
    if (left.empty() || right.empty()) return true;
    double number = 0.0;
    if (numbertext::parseLeadingDouble(right, number) != numbertext::ParseStatus::Ok) return true;
    double value = 0.0;
    if (!host_) return true;
    // A scalar parameter is tried first: "radius > 0.2" with radius 0.1 gives false and hides the
    // overlay.
    if (!host_->getScalar(left, time, value)) {
        // A 2-D parameter compares by its length: "offset != 0" holds while it is not (0, 0).
        double x = 0.0, y = 0.0;
        if (!host_->getDouble2D(left, time, x, y)) return true;
        value = std::hypot(x, y);
    }
    return compare(value, op, number);
}

bool OverlayBase::within(OverlayPoint a, OverlayPoint b, double toleranceX, double toleranceY) {
    // Per axis and inclusive, so the accepted area is a box around b, not a circle.
    return std::abs(a.x - b.x) <= toleranceX && std::abs(a.y - b.y) <= toleranceY;
}

void OverlayBase::refreshImageSize(double time) {
    // A failed or non-positive read keeps the last known size.
    double width = 0.0, height = 0.0;
    // A size that is not positive would make positions meaningless; it is treated as unknown.
    if (host_ && host_->getImageSize(time, width, height) && width > 0.0 && height > 0.0) {
        width_ = width;
        height_ = height;
    }
}

bool OverlayBase::readPosition(const std::string& param, double time, OverlayPoint& normalized) const {
    // Set before reading so a failed read leaves the centre, which readPositionOrCentre then
    // returns.
    normalized = OverlayPoint{0.5, 0.5};
    double x = 0.0, y = 0.0;
    if (!host_ || !host_->getDouble2D(param, time, x, y)) return false;
    switch (coordinates_) {
        case OverlayCoordinates::Uv:
            normalized = OverlayPoint{x, y};
            break;
        case OverlayCoordinates::CenteredAspect:
            if (width_ > 0.0 && height_ > 0.0) {
                // Stored x spans the aspect ratio: at 1920 by 1080 (ratio 1.778) a stored x of
                // 0.889 gives 0.889 / 1.778 + 0.5 = 1.0, the right edge; y only shifts by 0.5.
                normalized = OverlayPoint{x / (width_ / height_) + 0.5, y + 0.5};
                break;
            }
            // Without a known size the aspect cannot be taken out, so it falls back to plain
            // centred.
            normalized = OverlayPoint{x + 0.5, y + 0.5};
            break;
        case OverlayCoordinates::Centered:
            normalized = OverlayPoint{x + 0.5, y + 0.5};
            break;
    }
    return true;
}

OverlayPoint OverlayBase::readPositionOrCentre(const std::string& param, double time) const {
    OverlayPoint normalized;
    readPosition(param, time, normalized);
    return normalized;
}

bool OverlayBase::writePosition(const std::string& param, OverlayPoint normalized) const {
    if (!host_) return false;
    switch (coordinates_) {
        case OverlayCoordinates::Uv:
            return host_->setDouble2D(param, normalized.x, normalized.y);
        case OverlayCoordinates::CenteredAspect:
            if (width_ > 0.0 && height_ > 0.0)
                return host_->setDouble2D(param, (width_ / height_) * (normalized.x - 0.5),
                                          normalized.y - 0.5);
            return host_->setDouble2D(param, normalized.x - 0.5, normalized.y - 0.5);
        case OverlayCoordinates::Centered:
            break;
    }
    return host_->setDouble2D(param, normalized.x - 0.5, normalized.y - 0.5);
}

OverlayPoint OverlayBase::toImage(OverlayPoint normalized) const {
    return OverlayPoint{normalized.x * width_, normalized.y * height_};
}

OverlayPoint OverlayBase::toNormalized(OverlayPoint image) const {
    // With an unknown size the result on that axis is the centre, 0.5.
    return OverlayPoint{width_ > 0.0 ? image.x / width_ : 0.5, height_ > 0.0 ? image.y / height_ : 0.5};
}

void OverlayBase::applyColour(OverlayDrawSurface& surface) const {
    // An unset colour is white.
    float r = colour_.set ? colour_.red : 1.0f;
    float g = colour_.set ? colour_.green : 1.0f;
    float b = colour_.set ? colour_.blue : 1.0f;
    // Hover and drag tint: bright colours (mean above 0.7) darken by 0.3 and others brighten with
    // extra green, so white becomes (0.7, 0.7, 0.7) and black (0.2, 0.4, 0.2).
    if (state_ == kHover || state_ == kDragging) {
        if ((r + g + b) / 3.0f > 0.7f) {
            r = std::max(0.0f, r - 0.3f);
            g = std::max(0.0f, g - 0.3f);
            b = std::max(0.0f, b - 0.3f);
        } else {
            r = std::min(1.0f, r + 0.2f);
            g = std::min(1.0f, g + 0.4f);
            b = std::min(1.0f, b + 0.2f);
        }
    }
    surface.setColour(r, g, b, 1.0f);
}

void OverlayBase::drawCircle(OverlayDrawSurface& surface, OverlayPoint centre, double radius,
                             const OverlayDrawArgs& args) {
    // The radius is in screen pixels, scaled per axis so the circle looks round on screen even
    // when the pixel scale differs between axes.
    const double rx = radius * args.pixelScale.x, ry = radius * args.pixelScale.y;
    surface.drawEllipse(OverlayPoint{centre.x - rx, centre.y - ry},
                        OverlayPoint{centre.x + rx, centre.y + ry});
}

void OverlayBase::drawLabel(OverlayDrawSurface& surface, OverlayPoint at) const {
    if (!label_.empty()) surface.drawText(label_, at);
}

void OverlayBase::beginDrag(const std::string& undoLabel) {
    state_ = kDragging;
    if (host_) host_->beginUndoBlock(undoLabel);
}

void OverlayBase::endDrag() {
    // Only a drag that began closes an undo block, so repeated ends close it once.
    if (state_ != kDragging) return;
    if (host_) host_->endUndoBlock();
    state_ = kIdle;
}

bool OverlayBase::penUp(const OverlayPenArgs&) {
    if (!isDragging()) return false;
    endDrag();
    return true;
}

void OverlayBase::cancelDrag() {
    // Values written during the drag are kept; only the drag state and its undo block end.
    endDrag();
}

bool OverlayBase::continueDrag(double time) {
    if (state_ != kDragging) return false;
    // An overlay hidden mid-drag ends its drag, and the motion is refused.
    if (isVisible(time)) return true;
    cancelDrag();
    return false;
}

}  // namespace OFX
