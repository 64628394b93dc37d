/*
 * Builds synthetic shots from a photograph with a known background. makeShot crops a window from
 * the photograph and box-reduces it, moving the window each frame to imitate a camera move. It
 * paints a striped disc that steps across the frames and scales each channel for exposure drift.
 * Each frame keeps the plate with the disc, a mask of the disc and the untouched background as
 * truth. holePsnr scores a render against that truth over masked pixels only, and makeShot throws
 * when the photograph cannot hold every crop.
 */
#include "TemporalShots.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace temporal_shots {

Photo loadPhoto(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    // Setting the format to RGB before finishing asks libpng for three bytes per pixel whatever
    // the file stores, so the buffer below and the rgb layout agree.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(image));
    // The zero row stride means tightly packed rows; each byte is then mapped to 0..1 by dividing
    // by 255.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    Photo photo;
    photo.width = static_cast<int>(image.width);
    photo.height = static_cast<int>(image.height);
    photo.rgb.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) photo.rgb[i] = static_cast<float>(bytes[i]) / 255.0f;
    return photo;
}

std::vector<ShotFrame> makeShot(const Photo& photo, const ShotSettings& s) {
    // With the defaults the crops need 8 + 8·3 + 160·2 = 352 photograph pixels across and 8 + 8·1
    // + 100·2 = 216 down.
    const int needW = s.originX + (s.frames - 1) * std::abs(s.panX) + s.width * s.reduce;
    const int needH = s.originY + (s.frames - 1) * std::abs(s.panY) + s.height * s.reduce;
    if (needW > photo.width || needH > photo.height) throw std::runtime_error("the photograph is too small");
    std::vector<ShotFrame> shot;
    const double middle = 0.5 * (s.frames - 1);
    for (int f = 0; f < s.frames; ++f) {
        // A negative pan starts at the far end, so the window moves left without passing originX:
        // with panX = -3 and 9 frames, frame 0 starts at 8 + 24 = 32 and frame 8 at 8.
        const int left = s.originX + f * s.panX + (s.panX < 0 ? (s.frames - 1) * -s.panX : 0);
        const int top = s.originY + f * s.panY + (s.panY < 0 ? (s.frames - 1) * -s.panY : 0);
        // The middle frame keeps exposure 1; with drift 0.02, frame 0 is scaled 0.92, 0.936 and
        // 0.904 in red, green and blue.
        const double exposure[3] = {1 + s.exposureDrift * (f - middle),
                                    1 + 0.8 * s.exposureDrift * (f - middle),
                                    1 + 1.2 * s.exposureDrift * (f - middle)};
        ShotFrame frame;
        frame.truth = std::make_shared<vhost::Image>(s.width, s.height);
        frame.plate = std::make_shared<vhost::Image>(s.width, s.height);
        frame.mask = std::make_shared<vhost::Image>(s.width, s.height);
        // The disc centre is in frame pixels; with the defaults it goes from x = 40 at frame 0 to
        // 112 at frame 8.
        const double cx = s.objectX + f * s.objectStepX, cy = s.objectY + f * s.objectStepY;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                // Image rows grow upwards; the photograph's are stored top first.
                const int row = s.height - 1 - y;
                float sum[3] = {0, 0, 0};
                // Averages a reduce × reduce block of photograph pixels into one frame pixel.
                for (int j = 0; j < s.reduce; ++j)
                    for (int i = 0; i < s.reduce; ++i) {
                        const float* p =
                            &photo.rgb[3 * (static_cast<std::size_t>(top + row * s.reduce + j) * photo.width +
                                            left + x * s.reduce + i)];
                        for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    }
                float* t = frame.truth->pixel(x, y);
                for (int c = 0; c < 3; ++c)
                    t[c] = static_cast<float>(sum[c] / (s.reduce * s.reduce) * exposure[c]);
                t[3] = 1.0f;
                // The distance is taken from the pixel centre, hence the 0.5.
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const bool inside = dx * dx + dy * dy <= s.objectRadius * s.objectRadius;
                float* p = frame.plate->pixel(x, y);
                float* m = frame.mask->pixel(x, y);
                for (int c = 0; c < 4; ++c) p[c] = t[c];
                if (inside) {
                    // A striped blue object, nothing like the background.
                    const float stripe = ((static_cast<int>(dx + 100) / 3) & 1) ? 0.9f : 0.4f;
                    p[0] = 0.1f;
                    p[1] = 0.2f * stripe;
                    p[2] = stripe;
                }
                m[0] = m[1] = m[2] = inside ? 1.0f : 0.0f;
                m[3] = 1.0f;
            }
        }
        shot.push_back(std::move(frame));
    }
    return shot;
}

double holePsnr(const vhost::Image& image, const ShotFrame& frame) {
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (frame.mask->pixel(x, y)[0] <= 0.0f) continue;
            for (int c = 0; c < 3; ++c) {
                const double d = image.pixel(x, y)[c] - frame.truth->pixel(x, y)[c];
                sum += d * d;
            }
            count += 3;
        }
    // A mask that covers nothing scores 0 dB.
    if (count == 0) return 0.0;
    const double mse = sum / count;
    // A perfect match returns 99 dB instead of infinity; an MSE of 1e-4 gives 40 dB.
    return mse > 0.0 ? 10.0 * std::log10(1.0 / mse) : 99.0;
}

}  // namespace temporal_shots
