#pragma once

#include <string>
#include <vector>

// Which files the audio controls accept and where an audio file's analysis lives.
namespace audio {

// The path without trailing blanks, tabs, line feeds and carriage returns.
std::string trimmedPath(std::string path);

// An audio file by its extension after the last "." (wav, mp3, flac, aac, ogg, m4a, wma; any case).
bool isAudioFile(const std::string& path);

// The path without its extension: from the last "." of the file name on (a "." in a folder's name
// starts none).
std::string pathWithoutExtension(const std::string& path);

// The audio path with its extension (from the last "." of the file name) replaced by
// ".orbalt_audio"; a file name without "." gets the suffix appended.
std::string analysisPathFor(const std::string& audioPath);

// Whether writing an analysis to `analysisPath` would replace one of `inputs` (the audio and the
// stems analysed with it): the same name, or the same file by another name or a link. An audio file
// whose name ends in ".orbalt_audio" is its own analysis path.
bool analysisWouldReplaceInput(const std::string& analysisPath, const std::vector<std::string>& inputs);

// True when the file exists and can be opened for reading.
bool isReadableFile(const std::string& path);

}  // namespace audio
