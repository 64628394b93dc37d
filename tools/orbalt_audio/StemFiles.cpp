/*
 * Manages the stem files from the first check to the final rename. checkPlacesAreFree refuses
 * foreign files in any stem place, and open() creates one exclusive temporary per stem. write()
 * appends frames to a stem's temporary. commit() syncs and closes every temporary, renames them
 * over the final paths, then deletes this tool's old stems that the run did not make. Outputs keep
 * their temporary name until renamed, so the destructor deletes exactly the uncommitted ones.
 */
#include "StemFiles.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "StemSearch.h"
#include "audio/AudioFiles.h"
#include "platform/FileSystem.h"
#include "platform/Temporaries.h"

namespace {

namespace fs = std::filesystem;

// The software text of the stems this tool writes (libsndfile adds its own name after it).
const char kStemSoftware[] = "orbalt_audio stem separation";

// symlink_status does not follow links, so a dangling link counts as present. A status that cannot
// be read counts as absent.
bool existsInAnyForm(const std::string& path) {
    std::error_code code;
    return fs::exists(fs::symlink_status(path, code));  // a dangling link is in the way too
}

}  // namespace

// One stem being written: its final path, its temporary, the descriptor created for it, and the
// libsndfile handle opened on that descriptor.
struct StemFiles::Output {
    Stem stem;
    std::string path;
    std::string temporary;
    int descriptor = -1;
    SNDFILE* file = nullptr;
    std::unique_ptr<temporaries::Pending> pending;

    // Closes the file; false when the library or the system reports an error.
    bool close() {
        bool closed = true;
        if (file) closed = sf_close(file) == 0;
        file = nullptr;
        // The descriptor is closed even when sf_close failed, and a failure in either makes the
        // result false.
        if (descriptor >= 0) closed = platform::closeDescriptor(descriptor) && closed;
        descriptor = -1;
        return closed;
    }
};

StemFiles::StemFiles(const std::string& audioPath, std::vector<Stem> stems, int sampleRate, int channels)
    : base_(audio::pathWithoutExtension(audioPath)),
      stems_(std::move(stems)),
      sampleRate_(sampleRate),
      channels_(channels) {}

// commit() clears temporary after each rename, so only temporaries that never replaced anything
// are deleted here.
StemFiles::~StemFiles() {
    for (auto& output : outputs_) {
        output->close();
        if (!output->temporary.empty()) platform::removeFile(output->temporary);
    }
}

// For an audio path whose base is "dir/song", the drums go to "dir/song_drums.wav".
std::string StemFiles::pathOf(Stem stem) const {
    return base_ + "_" + stemName(stem) + ".wav";
}

bool StemFiles::writtenByThisTool(const std::string& path) {
    if (!platform::isRegularFile(path)) return false;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    const char* software = sf_get_string(file, SF_STR_SOFTWARE);
    // The comparison uses the prefix only, since libsndfile appends its own name; sizeof - 1
    // leaves out the terminator.
    const bool ours = software && std::strncmp(software, kStemSoftware, sizeof(kStemSoftware) - 1) == 0;
    sf_close(file);
    return ours;
}

bool StemFiles::checkPlacesAreFree(std::string* error) const {
    for (Stem stem : stems_) {
        // Every extension is checked. Only the .wav at the stem's own path may already exist, and
        // only when this tool wrote it.
        for (const std::string& place : stemPlaces(base_, stemName(stem))) {
            if (!existsInAnyForm(place)) continue;
            if (place == pathOf(stem) && writtenByThisTool(place)) continue;
            if (error)
                *error = place +
                         " is in the way of the separated stems and was not written by orbalt_audio; "
                         "move it elsewhere to extract stems, or analyse it as it is (Analyze, or --analyze-stems)";
            return false;
        }
    }
    return true;
}

bool StemFiles::open(std::string* error) {
    const std::string folder = platform::parentFolder(base_);
    // Only leftovers named after this run's stem files are candidates for removal.
    temporaries::removeStale(folder, [this](const std::string& name) {
        for (Stem stem : stems_)
            if (name == platform::fileName(pathOf(stem))) return true;
        return false;
    });
    for (Stem stem : stems_) {
        auto output = std::make_unique<Output>();
        output->stem = stem;
        output->path = pathOf(stem);
        output->temporary = temporaries::temporaryFor(output->path);
        // Created anew: never through a link someone placed at the temporary's name.
        output->descriptor = platform::createNewFile(output->temporary);
        if (output->descriptor < 0) {
            if (error) *error = "cannot write " + output->temporary + ": " + std::strerror(errno);
            return false;
        }
        output->pending = std::make_unique<temporaries::Pending>(output->temporary);
        SF_INFO info{};
        info.samplerate = sampleRate_;
        info.channels = channels_;
        // RF64 only where a stem outgrows WAV's 4 GB; below that the file is WAV.
        info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
        // SF_FALSE leaves the descriptor open when the handle closes, which is why Output::close
        // closes it itself.
        output->file = sf_open_fd(output->descriptor, SFM_WRITE, &info, SF_FALSE);
        if (!output->file) {
            if (error) *error = "cannot write " + output->temporary + ": " + sf_strerror(nullptr);
            // Keeping the failed output lets the destructor delete the temporary that was already
            // created.
            outputs_.push_back(std::move(output));  // the destructor removes the temporary
            return false;
        }
        // With auto downgrade, a stem that stays within WAV's size limit is written as plain WAV.
        sf_command(output->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        sf_set_string(output->file, SF_STR_SOFTWARE, kStemSoftware);
        outputs_.push_back(std::move(output));
    }
    return true;
}

bool StemFiles::write(Stem stem, const float* samples, std::size_t frames) {
    for (auto& output : outputs_) {
        // Outputs already closed by commit() are skipped, so a late write falls through to the
        // error below.
        if (output->stem != stem || !output->file) continue;
        const sf_count_t written = sf_writef_float(output->file, samples, static_cast<sf_count_t>(frames));
        if (written == static_cast<sf_count_t>(frames)) return true;
        writeError_ = "cannot write " + output->temporary + ": " + sf_strerror(output->file);
        return false;
    }
    // Reached when no open output exists for the stem.
    writeError_ = std::string("no file for the ") + stemName(stem) + " stem";
    return false;
}

// Every file is synced and closed before any is renamed, so a failure at close time replaces
// nothing.
bool StemFiles::commit(std::string* error) {
    for (auto& output : outputs_) {
        sf_write_sync(output->file);  // flushed to the disk before it replaces anything
        if (!output->close()) {
            if (error) *error = "cannot finish " + output->temporary;
            return false;
        }
    }
    for (auto& output : outputs_) {
        std::string renameError;
        if (!platform::renameFile(output->temporary, output->path, &renameError)) {
            if (error) *error = "cannot write " + output->path + ": " + renameError;
            return false;
        }
        // Clearing the name keeps the destructor from deleting the file now at its final path.
        output->temporary.clear();
        output->pending.reset();
    }
    // For example, a stereo run made vocals and a later mono run makes drums, bass and other. The
    // old vocals file is then deleted, but only if this tool wrote it.
    for (Stem stem : {Stem::Drums, Stem::Bass, Stem::Vocals, Stem::Other}) {
        bool made = false;
        for (Stem written : stems_) made = made || written == stem;
        if (!made && writtenByThisTool(pathOf(stem))) platform::removeFile(pathOf(stem));
    }
    return true;
}
