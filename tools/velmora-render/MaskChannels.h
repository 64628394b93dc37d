#pragma once

#include <string>

#include "EffectSession.h"

// Whether the mask file holds the channel the effect's "Mask From" reads: a mask with only an alpha
// channel read for its luminance removes nothing, one without alpha read for its alpha removes the
// whole frame. The message naming the file, what it lacks and the choice that reads what it has,
// or "" when the channel is there (or the effect has no "Mask From"). Throws ImageFileError.
std::string maskChannelMismatch(EffectSession& session, const std::string& maskFile);
