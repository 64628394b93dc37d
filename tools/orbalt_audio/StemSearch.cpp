/*
 * Lists the stem names and extensions searched for, builds each stem's candidate paths beside the
 * audio, and finds the readable ones. The checks for files in the way and the analysis both walk
 * these same lists in this same order.
 */
#include "StemSearch.h"

#include "audio/AudioFiles.h"

const std::vector<std::string>& stemSearchNames() {
    // This order is the order in which found stems are returned.
    static const std::vector<std::string> names = {"drums",
                                                   "bass",
                                                   "vocals",
                                                   "guitar",
                                                   "piano",
                                                   "other",
                                                   "synth",
                                                   "strings",
                                                   "wind",
                                                   "percussion",
                                                   "background_vocals",
                                                   "effects"};
    return names;
}

const std::vector<std::string>& stemExtensions() {
    static const std::vector<std::string> extensions = {"wav", "flac", "ogg", "mp3", "aac", "m4a", "wma"};
    return extensions;
}

// For base "dir/song" and stem "bass", this gives "dir/song_bass.wav", then .flac and the rest,
// seven paths in all.
std::vector<std::string> stemPlaces(const std::string& base, const std::string& stem) {
    std::vector<std::string> places;
    for (const std::string& extension : stemExtensions())
        places.push_back(base + "_" + stem + "." + extension);
    return places;
}

// Each stem name gives at most one file: the first readable extension wins, and a stem with none
// is left out.
std::vector<StemFile> findStemFiles(const std::string& audioPath) {
    std::vector<StemFile> found;
    for (const std::string& stem : stemSearchNames()) {
        for (const std::string& candidate : stemPlaces(audio::pathWithoutExtension(audioPath), stem)) {
            if (audio::isReadableFile(candidate)) {
                found.push_back({stem, candidate});
                break;
            }
        }
    }
    return found;
}
