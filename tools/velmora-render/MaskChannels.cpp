/*
 * Compares the channel that the effect's "mask_from" choice reads with the channels the mask file
 * holds, and words a message when they disagree, naming the option that reads what the file has.
 */
#include "MaskChannels.h"

#include "ImageFiles.h"

namespace {

// The options of the shipped "Mask From": luminance, alpha, red.
constexpr int kLuminance = 0, kAlpha = 1;

}  // namespace

std::string maskChannelMismatch(EffectSession& session, const std::string& maskFile) {
    const std::optional<EffectSession::Choice> maskFrom = session.choice("mask_from");
    // Without the choice, or with fewer than three options, this is not the shipped "Mask From",
    // so no check is made.
    if (!maskFrom || maskFrom->options.size() < 3) return std::string();
    const imagefiles::ChannelsHeld held = imagefiles::readChannelsHeld(maskFile);
    // Only index 1 reads alpha; luminance and red both read colour.
    const bool readsAlpha = maskFrom->index == kAlpha;
    if (readsAlpha ? held.alpha : held.colour) return std::string();
    const std::string& chosen = maskFrom->options[static_cast<std::size_t>(maskFrom->index)];
    const std::string& instead = maskFrom->options[readsAlpha ? kLuminance : kAlpha];
    return "the mask '" + maskFile + "' has " + (readsAlpha ? "no alpha channel" : "only an alpha channel") +
           ", which \"Mask From\" (\"" + chosen + "\") reads: it would remove " +
           (readsAlpha ? "the whole frame" : "nothing") + "; --set \"Mask From=" + instead + "\" reads its " +
           (readsAlpha ? "colour" : "alpha");
}
