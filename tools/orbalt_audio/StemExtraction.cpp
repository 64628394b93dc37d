/*
 * Runs one separation from an audio file to committed stem files. It opens the source and chooses
 * the stems by channel count. It then checks that no foreign file is in a stem's place before
 * creating any temporary. Blocks stream through a StemSeparator whose sink writes into StemFiles.
 * finish() must run before commit(). Any early return lets the StemFiles destructor delete the
 * uncommitted temporaries.
 */
#include "StemExtraction.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "AudioSource.h"
#include "StemFiles.h"
#include "StemSeparator.h"

namespace {

// The block size is in frames, so each read holds kBlockFrames times the channel count samples.
constexpr std::size_t kBlockFrames = 16384;

}  // namespace

StemExtraction extractStems(const std::string& audioPath, ProgressSpan progress, std::string* error) {
    AudioSource source;
    if (!source.open(audioPath)) {
        *error = "cannot read " + audioPath + ": " + source.error();
        return StemExtraction::Unreadable;
    }
    const std::vector<Stem> stems = StemSeparator::stemsFor(source.channels());
    StemFiles files(audioPath, stems, source.sampleRate(), source.channels());
    if (!files.checkPlacesAreFree(error)) return StemExtraction::InTheWay;
    if (!files.open(error)) return StemExtraction::NotWritten;

    StemSeparator separator(source.sampleRate(), source.channels(),
                            [&files](Stem stem, const float* samples, std::size_t frames) {
                                return files.write(stem, samples, frames);
                            });
    progress.start();
    // Clamping the length to at least 1 avoids dividing by zero when the file reports no length.
    // min(1.0) caps the fraction if more frames arrive than were reported.
    const double expected = static_cast<double>(std::max<std::int64_t>(source.frameCount(), 1));
    std::vector<float> block;
    std::int64_t done = 0;
    // readInterleaved returns 0 at the end of the file, which ends the loop.
    while (const std::size_t got = source.readInterleaved(block, kBlockFrames)) {
        if (!separator.push(block.data(), got)) {
            *error = files.writeError();
            return StemExtraction::NotWritten;
        }
        done += static_cast<std::int64_t>(got);
        progress.at(std::min(1.0, done / expected));
    }
    // A file that opens but yields no frames counts as unreadable, and nothing is committed.
    if (done == 0) {
        *error = audioPath + " holds no audio samples";
        return StemExtraction::Unreadable;
    }
    // Flushes the frames the separator still holds back; without it the last part of every stem
    // would be missing.
    if (!separator.finish()) {
        *error = files.writeError();
        return StemExtraction::NotWritten;
    }
    if (!files.commit(error)) return StemExtraction::NotWritten;
    for (Stem stem : stems) std::cout << "orbalt_audio: wrote " << files.pathOf(stem) << "\n";
    if (!StemSeparator::separatesVocals(source.channels()))
        std::cout << "orbalt_audio: a file of " << source.channels()
                  << (source.channels() == 1 ? " channel" : " channels")
                  << " has no centre to take vocals from: they stay in other\n";
    std::cout << std::flush;
    return StemExtraction::Done;
}
