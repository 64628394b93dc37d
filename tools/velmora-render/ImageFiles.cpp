/*
 * Checks which names, depths, compressions, sizes and memory an image file may have, and writes
 * images through a temporary file that is renamed into place. The extension picks the format.
 * formatInfo's table then says whether that format is written and with which depths, so the
 * require functions refuse bad options before any file is touched. writeImage runs those checks,
 * hands the pixels to writeFile under a temporary name, and renames the file only after a complete
 * write.
 */
#include "ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ImageFormats.h"
#include "platform/Temporaries.h"

namespace imagefiles {
namespace {

// Returns the extension with its dot, lowercased, so "SHOT.EXR" gives ".exr". A name without an
// extension gives "".
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Rounds up to whole mebibytes: 33177600 bytes gives "32 MB", and any nonzero amount gives at
// least "1 MB".
std::string megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

}  // namespace

// Each entry lists its default depth first. A format missing from the table falls back to the
// OpenEXR entry.
const FormatInfo& formatInfo(ImageFormat format) {
    static const FormatInfo formats[] = {
        {ImageFormat::Exr, "openexr", "OpenEXR file", "an OpenEXR file", true, {"float", "half"}},
        {ImageFormat::Dpx, "dpx", "DPX file", "a DPX file", true, {"10", "8", "12", "16"}},
        {ImageFormat::Tiff, "tiff", "TIFF file", "a TIFF file", true, {"16", "8", "10", "float"}},
        {ImageFormat::Jpeg, "jpeg", "JPEG file", "a JPEG file", false, {}},
        {ImageFormat::Png, "png", "PNG", "a PNG file", true, {"8", "16"}},
    };
    for (const FormatInfo& info : formats)
        if (info.format == format) return info;
    return formats[0];
}

ImageFormat formatOf(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".exr") return ImageFormat::Exr;
    if (ext == ".dpx") return ImageFormat::Dpx;
    if (ext == ".tif" || ext == ".tiff") return ImageFormat::Tiff;
    if (ext == ".jpg" || ext == ".jpeg") return ImageFormat::Jpeg;
    if (ext == ".png") return ImageFormat::Png;
    throw ImageFileError(path + ": unsupported image format '" + (ext.empty() ? std::string("(none)") : ext) +
                         "' (velmora-render reads .exr, .dpx, .tif, .jpg and .png, and writes all but .jpg)");
}

// The extension is checked first, so an unknown format throws from formatOf. An empty depth always
// passes. A refused depth lists the format's own depths, so out.png with "10" is told it takes 8,
// 16.
void requireWritableDepth(const std::string& path, const std::string& depth) {
    const FormatInfo& info = formatInfo(formatOf(path));
    if (!info.writable)
        throw ImageFileError(path + ": velmora-render reads " + info.noun +
                             "s but does not write them; write .exr, .dpx, .tif or .png");
    if (depth.empty() || std::find(info.depths.begin(), info.depths.end(), depth) != info.depths.end())
        return;
    std::string allowed;
    for (const std::string& d : info.depths) allowed += (allowed.empty() ? "" : ", ") + d;
    throw ImageFileError(path + ": " + info.named + " is not written with depth '" + depth + "' (it takes " +
                         allowed + ")");
}

const std::vector<std::string>& exrCompressions() {
    static const std::vector<std::string> names = {"none",  "rle", "zips", "zip",  "piz",
                                                   "pxr24", "b44", "b44a", "dwaa", "dwab"};
    return names;
}

// An empty compression passes for any format. The name is checked before the format, so a misspelt
// name is reported even for a path that is not OpenEXR.
void requireWritableCompression(const std::string& path, const std::string& compression) {
    if (compression.empty()) return;
    const std::vector<std::string>& names = exrCompressions();
    if (std::find(names.begin(), names.end(), compression) == names.end()) {
        std::string allowed;
        for (const std::string& name : names) allowed += (allowed.empty() ? "" : ", ") + name;
        throw ImageFileError("--compression '" + compression + "': OpenEXR compressions are " + allowed);
    }
    if (formatOf(path) != ImageFormat::Exr)
        throw ImageFileError(path + ": --compression is for OpenEXR files; " +
                             formatInfo(formatOf(path)).named + " is written with its own compression");
}

// Reuses only an image of the same size whose rows are exactly width * 16 bytes (four 4-byte
// floats, no padding) and whose bounds start at 0, 0. Anything else gets a new image.
vhost::ImagePtr imageFor(int width, int height, const vhost::ImagePtr& reuse) {
    if (reuse && reuse->width() == width && reuse->height() == height && reuse->rowBytes() == width * 16 &&
        reuse->bounds().x1 == 0 && reuse->bounds().y1 == 0)
        return reuse;
    return std::make_shared<vhost::Image>(width, height);
}

void requireSupportedSize(const std::string& path, std::uint64_t width, std::uint64_t height) {
    if (width > static_cast<std::uint64_t>(kMaxSide) || height > static_cast<std::uint64_t>(kMaxSide))
        throw ImageFileError(path + ": the picture is " + std::to_string(width) + "x" +
                             std::to_string(height) + " pixels; velmora-render takes at most " +
                             std::to_string(kMaxSide) + " pixels a side");
}

void requireWithinLimit(const std::string& path, const ImageSize& size, std::uint64_t maxBytes) {
    // The products are taken in 64 bits, since 32768 x 32768 x 16 bytes exceeds an int. A
    // 1920x1080 picture adds 33177600 bytes to the row memory.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * 16 + size.rowBytes;
    if (bytes > maxBytes)
        throw ImageFileError(path + ": the " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " picture takes " + megabytes(bytes) +
                             " in memory, more than the " + megabytes(maxBytes) + " allowed");
}

const char kDefaultExrCompression[] = "piz";

void writeImage(const std::string& path, const vhost::Image& image, const WriteOptions& options,
                const PlateLayout& layout) {
    // Everything that can be refused from the name and the options is checked before a temporary
    // file exists.
    requireWritableDepth(path, options.depth);
    requireWritableCompression(path, options.compression);
    const std::filesystem::path target(path);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) throw ImageFileError(path + ": is a folder");
    // A bare file name has no parent part, so the working folder is the one that must exist.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (!std::filesystem::is_directory(folder, ec))
        throw ImageFileError(path + ": the folder " + folder.string() + " does not exist");

    const std::string temporary = temporaries::temporaryFor(path);
    // pending lives until the function returns, so it covers both the write and the rename.
    const temporaries::Pending pending(temporary);
    try {
        writeFile(temporary, path, formatOf(path), image, options, layout);
    } catch (const ImageFileError& e) {
        std::remove(temporary.c_str());
        // The user knows the file by its own name, not by the temporary's.
        std::string message = e.what();
        // Every occurrence is replaced. The search resumes past the inserted path, so text just
        // replaced is never rescanned.
        for (std::size_t at = message.find(temporary); at != std::string::npos;
             at = message.find(temporary, at + path.size()))
            message.replace(at, temporary.size(), path);
        throw ImageFileError(message);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    // The rename happens only after writeFile has returned, so the final name never shows a
    // partial file. On failure the temporary is removed and the system's reason is reported.
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::remove(temporary.c_str());
        throw ImageFileError(path + ": cannot be written (" + ec.message() + ")");
    }
}

}  // namespace imagefiles
