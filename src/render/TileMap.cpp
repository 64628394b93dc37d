/*
 * Keeps a set of frame tiles as one byte per tile plus a running count, so empty() and full() cost
 * nothing. The constructor fixes the frame size. add, addPixels and unite only ever set tiles, and
 * they raise the count once per newly set tile. readBy and grownBy first turn the map into
 * rectangles with rects(). They then widen each rectangle by the read window and add the resulting
 * pixel ranges to a fresh map of the same frame size. list and rects export the map, in row-major
 * tile order.
 */
#include "render/TileMap.h"

#include <algorithm>

#include "kernels/PassRegion.h"

namespace {

constexpr int kTile = kRegionTileSize;

// Clamps i into [0, n - 1]. This assumes n > 0, which edgeIntervals checks before calling it.
int clampIndex(long long i, int n) {
    return static_cast<int>(i < 0 ? 0 : (i >= n ? n - 1 : i));
}

// The texel a read at pixel index j lands on with reflection: mirrored about the first edge, then
// the second, then clamped (as the kernels' edge rule and the sampler's clamp do it).
long long reflectIndex(long long j, int n) {
    // Example with n = 4: -1 gives 0, -3 gives 2, 5 gives 2, and 9 gives -2, which is then clamped
    // to 0.
    if (j < 0) j = -j - 1;
    if (j >= n) j = 2LL * n - 1 - j;
    return j < 0 ? 0 : j;
}

}  // namespace

std::vector<std::pair<int, int>> edgeIntervals(long long from, long long to, int n, bool reflect) {
    std::vector<std::pair<int, int>> out;
    // A null axis or an inverted range gives no intervals at all.
    if (n <= 0 || from > to) return out;
    if (!reflect) {
        // Clamping is monotonic, so the whole range maps onto a single interval.
        out.push_back({clampIndex(from, n), clampIndex(to, n)});
        return out;
    }
    // The reflection is monotonic between these bounds; each piece maps onto one interval.
    const long long N = n;
    // These are the spans where reflectIndex is constant, rising or falling. The ±2^62 sentinels
    // stand in for infinity without overflowing. Example with n = 4 and [-2, 5]: [-2, -1] gives
    // [0, 1], [0, 3] gives [0, 3], and [4, 5] gives [2, 3]. Intervals may overlap; callers union
    // them.
    const long long pieces[][2] = {
        {-(1LL << 62), -2 * N - 1}, {-2 * N, -N - 1}, {-N, -1}, {0, N - 1}, {N, 2 * N - 1},
        {2 * N, 1LL << 62}};
    for (const auto& piece : pieces) {
        const long long a = std::max(from, piece[0]), b = std::min(to, piece[1]);
        if (a > b) continue;
        const long long fa = reflectIndex(a, n), fb = reflectIndex(b, n);
        out.push_back({static_cast<int>(std::min(fa, fb)), static_cast<int>(std::max(fa, fb))});
    }
    return out;
}

// A negative size becomes 0. The tile counts round up, so edge tiles may be partial. A 0 x 0 map
// has no tiles and counts as both empty and full.
TileMap::TileMap(int width, int height, bool full)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      tilesX_((width_ + kTile - 1) / kTile),
      tilesY_((height_ + kTile - 1) / kTile),
      tiles_(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), full ? 1 : 0),
      count_(full ? tiles_.size() : 0) {}

bool TileMap::has(int tileX, int tileY) const {
    if (tileX < 0 || tileY < 0 || tileX >= tilesX_ || tileY >= tilesY_) return false;
    return tiles_[static_cast<std::size_t>(tileY) * tilesX_ + tileX] != 0;
}

void TileMap::add(int tileX, int tileY) {
    if (tileX < 0 || tileY < 0 || tileX >= tilesX_ || tileY >= tilesY_) return;
    unsigned char& t = tiles_[static_cast<std::size_t>(tileY) * tilesX_ + tileX];
    // A tile that is already set is not counted twice.
    if (!t) ++count_;
    t = 1;
}

void TileMap::addPixels(int x0, int x1, int y0, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    // Both ranges are half-open. With 16-pixel tiles, x in [10, 33) covers tiles 0 to 2, because
    // the last pixel is 32.
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x0 >= x1 || y0 >= y1) return;
    for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
        for (int tx = x0 / kTile; tx <= (x1 - 1) / kTile; ++tx) add(tx, ty);
}

void TileMap::unite(const TileMap& other) {
    // Maps whose tile counts differ are left unchanged, without any error.
    if (other.tiles_.size() != tiles_.size()) return;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (other.tiles_[i] && !tiles_[i]) {
            tiles_[i] = 1;
            ++count_;
        }
    }
}

TileMap TileMap::readBy(const ReadWindow& w, int margin) const {
    TileMap out(width_, height_);
    // The !empty() test keeps a tileless map from taking this shortcut.
    if (full() && !empty()) {
        // Every read of a whole frame lands in it.
        return TileMap(width_, height_, true);
    }
    for (const Rect& r : rects()) {
        // The window offsets apply to the rectangle's first and last pixel. The inclusive
        // intervals become half-open in addPixels through the +1. Working in long long keeps large
        // margins from overflowing.
        const auto xs = edgeIntervals(static_cast<long long>(r.x0) + w.x0 - margin,
                                      static_cast<long long>(r.x1) - 1 + w.x1 + margin, width_, w.reflect);
        const auto ys = edgeIntervals(static_cast<long long>(r.y0) + w.y0 - margin,
                                      static_cast<long long>(r.y1) - 1 + w.y1 + margin, height_, w.reflect);
        for (const auto& y : ys)
            for (const auto& x : xs) out.addPixels(x.first, x.second + 1, y.first, y.second + 1);
    }
    return out;
}

TileMap TileMap::grownBy(const ReadWindow& w, int margin) const {
    TileMap out(width_, height_);
    for (const Rect& r : rects()) {
        // Pixel p reads p + k, k in [x0, x1]: it can see a pixel of r when p lies in r - k.
        out.addPixels(
            static_cast<int>(std::max(-1LL, static_cast<long long>(r.x0) - w.x1 - margin)),
            static_cast<int>(std::min(2LL * width_, static_cast<long long>(r.x1) - w.x0 + margin)),
            static_cast<int>(std::max(-1LL, static_cast<long long>(r.y0) - w.y1 - margin)),
            static_cast<int>(std::min(2LL * height_, static_cast<long long>(r.y1) - w.y0 + margin)));
    }
    return out;
}

std::vector<uint32_t> TileMap::list() const {
    std::vector<uint32_t> out;
    // Ascending order here means rows from ty 0 up, and columns left to right within each row.
    out.reserve(count_);
    for (int ty = 0; ty < tilesY_; ++ty)
        for (int tx = 0; tx < tilesX_; ++tx)
            if (tiles_[static_cast<std::size_t>(ty) * tilesX_ + tx]) out.push_back(packRegionTile(tx, ty));
    return out;
}

std::vector<TileMap::Rect> TileMap::rects(bool inside) const {
    std::vector<Rect> out;
    // Runs of the previous tile row, by index in `out`: a run of this row over the same columns
    // extends it downwards instead of starting a rectangle.
    std::vector<std::size_t> previous, current;
    for (int ty = 0; ty < tilesY_; ++ty) {
        const unsigned char* row = &tiles_[static_cast<std::size_t>(ty) * tilesX_];
        current.clear();
        std::size_t p = 0;
        int tx = 0;
        while (tx < tilesX_) {
            // This skips tiles whose state is not the one asked for.
            if ((row[tx] != 0) != inside) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < tilesX_ && (row[end] != 0) == inside) ++end;
            // The min with the frame size clips partial tiles at the right and top edges.
            const int x0 = tx * kTile, x1 = std::min(width_, end * kTile);
            const int y0 = ty * kTile, y1 = std::min(height_, ty * kTile + kTile);
            while (p < previous.size() && out[previous[p]].x0 < x0) ++p;
            // A run joins the rectangle above only when its columns match exactly; otherwise it
            // starts a new rectangle.
            if (p < previous.size() && out[previous[p]].x0 == x0 && out[previous[p]].x1 == x1) {
                out[previous[p]].y1 = y1;
                current.push_back(previous[p]);
            } else {
                out.push_back({x0, x1, y0, y1});
                current.push_back(out.size() - 1);
            }
            tx = end;
        }
        // Rectangles that this row did not extend drop out of previous. A later row therefore
        // cannot rejoin them across a gap.
        previous.swap(current);
    }
    return out;
}
